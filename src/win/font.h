#pragma once
// Owns one GDI font; the font is deleted with the object.

#include <windows.h>

class CFont {
public:
    CFont() = default;
    ~CFont() { DeleteObject(); }
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Creates the font; a font held before is deleted first. False on failure.
    bool Create(const LOGFONTA& logFont);
    void DeleteObject();
    HFONT GetSafeHandle() const { return m_hFont; }

private:
    HFONT m_hFont = nullptr;
};
