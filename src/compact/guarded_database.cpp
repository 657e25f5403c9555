#include "compact/guarded_database.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kChunkBytes = 1 << 20;

// The attributes an administrator sets on a database, which its replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring Widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    wide.pop_back();  // the terminating zero
    return wide;
}

// Renames the open file to `to` (a full path), replacing nothing.
bool RenameByHandle(HANDLE file, const std::string& to) {
    const std::wstring name = Widen(to);
    if (name.empty()) return false;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

// Marks the open file for deletion once its last handle closes; a read-only file first loses
// its attributes, which would refuse it.
bool DeleteByHandle(HANDLE file) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Reads on from the file's position (synchronous handles only: the calls take no offset, which
// under Wine would cost a round trip to its server each); got is less than size at the end.
bool ReadOn(HANDLE file, void* buffer, DWORD size, DWORD& got) {
    got = 0;
    return ReadFile(file, buffer, size, &got, nullptr) != FALSE;
}

bool ReadWhole(HANDLE file, void* buffer, DWORD size) {
    DWORD got = 0;
    return ReadOn(file, buffer, size, got) && got == size;
}

bool WriteWhole(HANDLE file, const void* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool Rewind(HANDLE file, uint64_t offset = 0) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

// The database's access rights (its DACL) given to the copy, so the copy keeps them when it
// takes the database's place.
bool CopyAccessRights(HANDLE from, const std::string& to) {
    DWORD needed = 0;
    GetKernelObjectSecurity(from, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<unsigned char> descriptor(needed);
    if (!GetKernelObjectSecurity(from, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) return false;
    return SetFileSecurityA(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()) != FALSE;
}

}  // namespace

bool GuardedDatabase::IdentityOf(HANDLE file, Identity& identity, DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    identity.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.lastWrite = info.ftLastWriteTime;
    if (attributes) *attributes = info.dwFileAttributes;
    return true;
}

bool GuardedDatabase::SameFile(const Identity& a, const Identity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow && a.size == b.size &&
           CompareFileTime(&a.lastWrite, &b.lastWrite) == 0;
}

GuardedDatabase::Hold GuardedDatabase::Open(const std::string& path) {
    m_path = path;
    m_hold.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!m_hold.IsValid()) {
        m_error = GetLastError();
        if (m_error == ERROR_FILE_NOT_FOUND || m_error == ERROR_PATH_NOT_FOUND) return Hold::Missing;
        if (m_error == ERROR_SHARING_VIOLATION || m_error == ERROR_LOCK_VIOLATION) {
            // A holder that lets others read is writing; one that does not holds it alone.
            const CHandle reader(CreateFileA(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return reader.IsValid() ? Hold::InUse : Hold::HeldExclusively;
        }
        return Hold::Failed;
    }
    if (!IdentityOf(m_hold.Get(), m_identity, &m_attributes)) {
        m_error = GetLastError();
        m_hold.Close();
        return Hold::Failed;
    }
    m_size = m_identity.size;
    return Hold::Held;
}

bool GuardedDatabase::DraftBackup(const std::string& path, const std::string& inProgressPath, uint64_t room) {
    // Shared as a site's own opens share it: the site may go on writing meanwhile.
    const CHandle database(CreateFileA(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!database.IsValid() || !GetFileSizeEx(database.Get(), &size) || uint64_t(size.QuadPart) > room) return false;
    CHandle out(CreateFileA(inProgressPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out.IsValid()) return false;
    std::vector<unsigned char> chunk(kChunkBytes);
    bool copied = true;
    for (DWORD got = 0; copied;) {
        copied = ReadOn(database.Get(), chunk.data(), kChunkBytes, got);
        if (!copied || got == 0) break;
        copied = WriteWhole(out.Get(), chunk.data(), got);
    }
    copied = copied && FlushFileBuffers(out.Get());
    out.Close();
    if (!copied) DeleteFileA(inProgressPath.c_str());
    return copied;
}

GuardedDatabase::BackupOutcome GuardedDatabase::BackUp(const std::string& inProgressPath,
                                                       const std::string& backupPath) {
    const auto fail = [&](BackupStep step, DWORD error, CHandle& out) {
        out.Close();
        DeleteFileA(inProgressPath.c_str());
        return BackupOutcome{step, error};
    };
    CHandle out(CreateFileA(inProgressPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out.IsValid()) return BackupOutcome{BackupStep::Create, GetLastError()};

    // Every chunk of the database against the file's (none where there is no draft); each one
    // that differs is written over it.
    std::vector<unsigned char> chunk(kChunkBytes), back(kChunkBytes);
    bool written = false;
    if (!Rewind(m_hold.Get())) return fail(BackupStep::Write, GetLastError(), out);
    for (uint64_t done = 0; done < m_size;) {
        const DWORD n = static_cast<DWORD>(std::min<uint64_t>(kChunkBytes, m_size - done));
        DWORD got = 0;
        if (!ReadWhole(m_hold.Get(), chunk.data(), n) || !ReadOn(out.Get(), back.data(), n, got))
            return fail(BackupStep::Write, GetLastError(), out);
        if (got != n || std::memcmp(back.data(), chunk.data(), n) != 0) {
            if (!Rewind(out.Get(), done) || !WriteWhole(out.Get(), chunk.data(), n))
                return fail(BackupStep::Write, GetLastError() ? GetLastError() : ERROR_DISK_FULL, out);
            written = true;
        }
        done += n;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(out.Get(), &size)) return fail(BackupStep::Write, GetLastError(), out);
    if (uint64_t(size.QuadPart) != m_size) {  // a draft of a database that has shrunk since
        if (!Rewind(out.Get(), m_size) || !SetEndOfFile(out.Get())) return fail(BackupStep::Write, GetLastError(), out);
        written = true;
    }
    if (!FlushFileBuffers(out.Get())) return fail(BackupStep::Flush, GetLastError(), out);

    // Read back what was written: the size, then every byte against the database read again.
    // A draft that needed nothing has just been read back whole.
    if (written) {
        if (!GetFileSizeEx(out.Get(), &size) || uint64_t(size.QuadPart) != m_size)
            return fail(BackupStep::Differs, 0, out);
        if (!Rewind(out.Get()) || !Rewind(m_hold.Get())) return fail(BackupStep::Differs, GetLastError(), out);
        for (uint64_t done = 0; done < m_size;) {
            const DWORD n = static_cast<DWORD>(std::min<uint64_t>(kChunkBytes, m_size - done));
            if (!ReadWhole(out.Get(), back.data(), n) || !ReadWhole(m_hold.Get(), chunk.data(), n))
                return fail(BackupStep::Differs, GetLastError(), out);
            if (std::memcmp(back.data(), chunk.data(), n) != 0) return fail(BackupStep::Differs, 0, out);
            done += n;
        }
    }
    // The backup shows the database's own time.
    FILETIME created, accessed, lastWrite;
    if (GetFileTime(m_hold.Get(), &created, &accessed, &lastWrite))
        SetFileTime(out.Get(), &created, &accessed, &lastWrite);
    out.Close();
    if (!MoveFileExA(inProgressPath.c_str(), backupPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileA(inProgressPath.c_str());
        return BackupOutcome{BackupStep::Rename, error};
    }
    return {};
}

GuardedDatabase::ReplaceOutcome GuardedDatabase::ReplaceWith(const std::string& copyPath,
                                                             const std::string& asidePath) {
    // A second handle, for renaming and deleting: the hold shares both with it.
    CHandle database(CreateFileA(m_path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!database.IsValid()) return {Replaced::Failed, GetLastError()};
    Identity now;
    if (!IdentityOf(database.Get(), now)) return {Replaced::Failed, GetLastError()};
    if (!SameFile(now, m_identity)) return {Replaced::Changed, 0};
    if (!CopyAccessRights(database.Get(), copyPath)) return {Replaced::Failed, GetLastError()};

    if (!RenameByHandle(database.Get(), asidePath)) return {Replaced::Failed, GetLastError()};
    if (!MoveFileExA(copyPath.c_str(), m_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (!RenameByHandle(database.Get(), m_path)) return {Replaced::LeftAside, error};
        return {Replaced::Failed, error};
    }
    const DWORD kept = m_attributes & kKeptAttributes;
    SetFileAttributesA(m_path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
    DeleteByHandle(database.Get());  // else the next run removes it
    m_hold.Close();
    m_replaced = std::move(database);
    return {};
}
