/*
 * Lists a folder while staying one entry ahead of the caller. FindFile stores the first match in
 * m_next, and FindNextFile copies m_next to m_current before it fetches the following match, so
 * the call that makes the last entry current already returns false. The getters read m_current,
 * and GetFilePath joins its name to m_root, which FindFile derives from the pattern.
 */
#include "folder_search.h"

#include "win/byte_text.h"

#include <cstring>

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
    constexpr int64_t kTicksPerSecond = 10'000'000;
    constexpr int64_t kEpochDifference = 11'644'473'600;  // seconds from 1601 to 1970
    // 116,444,736,000,000,000 ticks are 11,644,473,600 seconds, which gives 0, the start of 1970.
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    int64_t seconds = ticks / kTicksPerSecond;
    return seconds - kEpochDifference;
}

bool CFileFind::FindFile(const char* pattern) {
    Close();
    if (pattern == nullptr) pattern = "*.*";

    m_hFind = FindFirstFileA(pattern, &m_next);
    if (m_hFind == INVALID_HANDLE_VALUE) return false;
    m_hasNext = true;

    const size_t lastSlash = FindLastBackslash(pattern);
    if (lastSlash != std::string_view::npos) {
        // The slash itself is left out, as GetFilePath adds one: "C:\data\*" gives "C:\data".
        m_root.assign(pattern, lastSlash);
    } else {
        // A pattern without a folder searches the current one: name it, so paths are whole.
        char folder[MAX_PATH + 1] = {};
        const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
        m_root.assign(folder, length > 0 && length < sizeof folder ? length : 0);
        // A drive's root comes back as "C:\"; its slash is dropped for the same reason.
        if (!m_root.empty() && FindLastBackslash(m_root) == m_root.size() - 1) m_root.pop_back();
    }
    return true;
}

bool CFileFind::FindNextFile() {
    if (!m_hasNext) return false;
    m_current = m_next;
    m_hasNext = ::FindNextFileA(m_hFind, &m_next) != FALSE;
    return m_hasNext;
}

void CFileFind::Close() {
    if (m_hFind != INVALID_HANDLE_VALUE) {
        FindClose(m_hFind);
        m_hFind = INVALID_HANDLE_VALUE;
    }
    m_hasNext = false;
    m_current = WIN32_FIND_DATAA{};
    m_root.clear();
}

std::string CFileFind::GetFilePath() const {
    std::string path = m_root;
    path += '\\';
    path += m_current.cFileName;
    return path;
}

bool CFileFind::IsDots() const {
    if (!IsDirectory()) return false;
    const char* name = m_current.cFileName;
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

uint64_t CFileFind::GetLength() const {
    return (static_cast<uint64_t>(m_current.nFileSizeHigh) << 32) | m_current.nFileSizeLow;
}

int64_t CFileFind::GetLastWriteTime() const { return FileTimeToUnixSeconds(m_current.ftLastWriteTime); }
