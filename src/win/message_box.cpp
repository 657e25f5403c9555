/*
 * Builds the box's caption afresh on each call from the running module's path.
 */
#include "win/message_box.h"

#include "win/byte_text.h"

std::string AppNameFromModulePath(const std::string& modulePath) {
    size_t slash = FindLastBackslash(modulePath);
    std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    // Looked for after the folder is cut off, so "C:\my.tools\run" gives "run".
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string GetAppName() {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer's size means the path was cut short.
    if (length == 0 || length >= sizeof path) return "Quorvelline";
    return AppNameFromModulePath(std::string(path, length));
}

int AppMessageBox(HWND owner, const std::string& text, UINT type) {
    return MessageBoxA(owner, text.c_str(), GetAppName().c_str(), type);
}
