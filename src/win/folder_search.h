#pragma once
// Folder search over FindFirstFile/FindNextFile, in the framework's manner: FindFile opens
// the search, each FindNextFile makes the next entry current and tells whether more follow.
//
//   CFileFind find;
//   bool more = find.FindFile("C:\\data\\*");
//   while (more) {
//       more = find.FindNextFile();
//       if (find.IsDots()) continue;
//       ... find.GetFilePath(), find.IsDirectory(), find.GetLength() ...
//   }

#include <windows.h>

#include <cstdint>
#include <string>

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // False when nothing matches or the pattern cannot be searched; no pattern means "*.*"
    // (the current folder). No entry is current until the first FindNextFile.
    bool FindFile(const char* pattern);
    // Makes the next entry current; true while further entries remain after it.
    bool FindNextFile();
    void Close();

    // The current entry.
    std::string GetFileName() const { return m_current.cFileName; }
    std::string GetFilePath() const;  // the searched folder, "\", the name
    DWORD GetAttributes() const { return m_current.dwFileAttributes; }
    bool MatchesMask(DWORD mask) const { return (m_current.dwFileAttributes & mask) != 0; }
    bool IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    bool IsTemporary() const { return MatchesMask(FILE_ATTRIBUTE_TEMPORARY); }
    bool IsDots() const;
    uint64_t GetLength() const;
    // Seconds since 1970-01-01 00:00:00 UTC, the calendar time of the framework's CTime.
    int64_t GetLastWriteTime() const;

private:
    HANDLE m_hFind = INVALID_HANDLE_VALUE;
    std::string m_root;         // the pattern up to its last backslash
    WIN32_FIND_DATAA m_next{};  // found ahead, not yet current
    WIN32_FIND_DATAA m_current{};
    bool m_hasNext = false;
};

// 100-nanosecond ticks since 1601 to whole seconds since 1970.
int64_t FileTimeToUnixSeconds(const FILETIME& time);
