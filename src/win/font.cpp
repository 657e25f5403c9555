/*
 * Swaps one GDI font for another; a failed Create leaves the object empty, the old font gone.
 */
#include "win/font.h"

bool CFont::Create(const LOGFONTA& logFont) {
    DeleteObject();
    m_hFont = ::CreateFontIndirectA(&logFont);
    return m_hFont != nullptr;
}

void CFont::DeleteObject() {
    if (m_hFont) {
        ::DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
}
