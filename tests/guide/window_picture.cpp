/*
 * Repaints a window, copies it through its window DC into a 24-bit DIB section and writes those
 * pixels out as a BMP file. SaveWindowPicture sets the order: redraw, drain messages, measure,
 * blit, count colours, write. WriteBmp gets the DIB section's memory as it is, so the header it
 * builds has to describe the same bottom-up rows with the same padded stride.
 */
#include "window_picture.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Lets queued paint messages through, so the window's surface holds what it shows.
void ProcessPendingMessages() {
    MSG message;
    // Handling one message can post others, so the queue is drained five times with a 50 ms pause
    // after each round.
    for (int round = 0; round < 5; ++round) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(50);
    }
}

bool WriteBmp(const std::string& path, int width, int height, const unsigned char* bits, size_t stride) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as the DIB section holds it
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD imageBytes = static_cast<DWORD>(stride * static_cast<size_t>(height));
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + imageBytes;

    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) && written == sizeof file &&
              WriteFile(out, &info, sizeof info, &written, nullptr) && written == sizeof info &&
              WriteFile(out, bits, imageBytes, &written, nullptr) && written == imageBytes;
    // CloseHandle stands first so that it runs after a failed write too. The file is open without
    // sharing, so it has to be closed before DeleteFileA can remove a partial picture.
    ok = CloseHandle(out) && ok;
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

}  // namespace

WindowPicture SaveWindowPicture(HWND hwnd, const std::string& path) {
    WindowPicture picture;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ProcessPendingMessages();

    RECT rect;
    if (!GetWindowRect(hwnd, &rect)) return picture;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return picture;

    HDC windowDc = GetWindowDC(hwnd);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        copied = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
        // GDI may batch its calls. The flush makes the blit finish before the code below reads
        // bits directly.
        GdiFlush();
        SelectObject(memoryDc, old);
    }
    if (copied) {
        // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3)
        // & ~3 gives 16.
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        const auto* bytes = static_cast<const unsigned char*>(bits);
        std::unordered_set<uint32_t> colours;
        // The limit is tested between rows, so the row that reaches it is still counted to its
        // end.
        for (int y = 0; y < height && colours.size() < 1000; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = bytes + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                colours.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            }
        picture.taken = WriteBmp(path, width, height, bytes, stride);
        picture.width = width;
        picture.height = height;
        picture.colours = colours.size();
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(hwnd, windowDc);
    return picture;
}
