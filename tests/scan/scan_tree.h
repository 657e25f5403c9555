#pragma once
// Builds folder trees for walk tests: files carrying the Jet 4 signature (or a damaged one)
// at exact sizes, plain files and folders, with attributes.

#include "scan/scan_rules.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

// A file of length bytes whose first 23 bytes are the Jet 4 signature, then patch applied at
// offset (patchOffset < 0: no patch).
inline void MakeJetFile(const std::string& path, uint64_t length, int patchOffset = -1, unsigned char patchValue = 0) {
    std::string bytes(static_cast<size_t>(length), '\x11');
    std::memcpy(bytes.data(), kJet4Signature, std::min<size_t>(sizeof kJet4Signature, bytes.size()));
    if (patchOffset >= 0) bytes[patchOffset] = static_cast<char>(patchValue);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

inline void MakeFolder(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << path;
}

// Removes a folder made by a test and everything in it, clearing attributes first.
inline void RemoveScanTree(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveScanTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(folder.c_str());
}
