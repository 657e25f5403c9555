/*
 * Turns a failed system create call into std::bad_alloc, so no half-built object exists.
 */
#include "win/sync.h"

CCriticalSection::CCriticalSection() {
    if (!InitializeCriticalSectionAndSpinCount(&m_section, 0)) throw std::bad_alloc();
}

CEvent::CEvent() : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    if (!m_hEvent) throw std::bad_alloc();
}
