#pragma once
// The application's message box: captioned with the application's name, which is the
// executable's base name (no folder, no extension).

#include <windows.h>

#include <string>

// The base name of a module path: "C:\Tools\Quorvelline.exe" -> "Quorvelline".
std::string AppNameFromModulePath(const std::string& modulePath);
// The running executable's base name.
std::string GetAppName();

// Shows text with the given MB_ buttons and icon, owned by owner; gives MessageBox's result.
int AppMessageBox(HWND owner, const std::string& text, UINT type);
