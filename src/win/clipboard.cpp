#include "win/clipboard.h"

#include <cstring>

namespace {
// A moveable global block holding bytes, as the clipboard takes them; null on failure.
HGLOBAL GlobalCopy(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* at = GlobalLock(block);
    if (!at) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(at, bytes, size);
    GlobalUnlock(block);
    return block;
}

// Hands the block to the clipboard, which owns it from then on; frees it when refused.
bool Place(UINT format, HGLOBAL block) {
    if (!block) return false;
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}
}  // namespace

bool SetClipboardText(HWND owner, const std::string& ansiText) {
    const int wideLength =
        MultiByteToWideChar(CP_ACP, 0, ansiText.data(), static_cast<int>(ansiText.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    if (wideLength > 0)
        MultiByteToWideChar(CP_ACP, 0, ansiText.data(), static_cast<int>(ansiText.size()), wide.data(), wideLength);
    if (!OpenClipboard(owner)) return false;
    bool placed = EmptyClipboard() != FALSE;
    // Both with their terminating zero.
    placed = placed && Place(CF_TEXT, GlobalCopy(ansiText.c_str(), ansiText.size() + 1));
    placed = placed && Place(CF_UNICODETEXT, GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
    CloseClipboard();
    return placed;
}
