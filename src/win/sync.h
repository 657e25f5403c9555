#pragma once
// Critical section and manual-reset event, each owning its handle.

#include <windows.h>

#include <new>

class CCriticalSection {
public:
    // Throws std::bad_alloc when the system cannot create the section.
    CCriticalSection();
    ~CCriticalSection() { DeleteCriticalSection(&m_section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section for the lifetime of the object.
class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~CSingleLock() { m_section.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCriticalSection& m_section;
};

// A manual-reset event, initially not signalled.
class CEvent {
public:
    // Throws std::bad_alloc when the system cannot create the event.
    CEvent();
    ~CEvent() { CloseHandle(m_hEvent); }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void SetEvent() { ::SetEvent(m_hEvent); }
    void ResetEvent() { ::ResetEvent(m_hEvent); }
    // True when signalled within the time (INFINITE waits for ever).
    bool Wait(DWORD milliseconds = INFINITE) { return WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0; }
    HANDLE GetHandle() const { return m_hEvent; }

private:
    HANDLE m_hEvent;
};
