#include "folder_picker.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>

int BrowseForFolder(char* buffer) {
    if (buffer == nullptr) return kBrowseNoPath;

    // The picker needs COM on this thread; balance only what this call started.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    BROWSEINFOA info{};
    PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&info);
    int result = kBrowseCancelled;
    if (item != nullptr) {
        char path[MAX_PATH + 1] = {};
        const bool converted = SHGetPathFromIDListA(item, path) != FALSE;
        CoTaskMemFree(item);
        const size_t length = std::strlen(path);
        if (!converted || length == 0 || length >= kBrowseBufferSize) {
            result = kBrowseNoPath;
        } else {
            std::memcpy(buffer, path, length + 1);
            result = kBrowseChosen;
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}
