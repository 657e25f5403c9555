#pragma once
// A fresh folder under the system's temporary folder for each test, removed afterwards,
// with small helpers to make and read files in it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char base[MAX_PATH + 1] = {};
        ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
        static unsigned counter = 0;
        m_folder =
            std::string(base) + "qv-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        // Wine hands out the same process ids again: a folder a killed test run left goes first.
        RemoveTree(m_folder);
        ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), nullptr)) << m_folder;
    }
    void TearDown() override { RemoveTree(m_folder); }

    std::string Path(const std::string& name) const { return m_folder + "\\" + name; }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(h);
        ASSERT_EQ(written, bytes.size());
    }

    // A file of the given length, zeros apart from marker bytes at its start and its end.
    static void MakeSizedFile(const std::string& path, uint64_t length) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(length);
        ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(h));
        DWORD written = 0;
        if (length >= 2) {
            LARGE_INTEGER pos{};
            SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
            WriteFile(h, "S", 1, &written, nullptr);
            pos.QuadPart = static_cast<LONGLONG>(length - 1);
            SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
            WriteFile(h, "E", 1, &written, nullptr);
        }
        CloseHandle(h);
    }

    static std::string ReadBytes(const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string bytes;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(h);
        return bytes;
    }

    // The names in a folder, "." and ".." left out; empty when it cannot be listed.
    static std::vector<std::string> FolderEntries(const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            std::string name = data.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(h, &data));
        FindClose(h);
        return names;
    }
    std::vector<std::string> Entries() const { return FolderEntries(m_folder); }

    std::string m_folder;

    static void RemoveTree(const std::string& folder) {
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = data.cFileName;
                if (name == "." || name == "..") continue;
                std::string path = folder + "\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(path);
                } else {
                    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(path.c_str());
                }
            } while (FindNextFileA(h, &data));
            FindClose(h);
        }
        RemoveDirectoryA(folder.c_str());
    }
};

// Another handle on the file, opened with the given access and sharing, closed on request
// or when it goes away.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD access, DWORD share)
        : m_h(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~FileHolder() { Release(); }
    bool Held() const { return m_h != INVALID_HANDLE_VALUE; }
    void Release() {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};
