/*
 * Wraps one Win32 file handle, turning the framework's flag bits into CreateFile arguments and OS
 * error codes into causes. Open puts its outcome in the return value and the optional error
 * object, while the later calls throw through ThrowLastError. m_hFile is the one piece of state:
 * INVALID_HANDLE_VALUE means closed, and Open, Close and Abort change it. The calls that read,
 * write, seek or flush don't check it, so a successful Open must come first.
 */
#include "file.h"

CFileException::Cause CFileException::OsErrorToCause(DWORD osError) {
    switch (osError) {
        case NO_ERROR:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_FILENAME_EXCED_RANGE:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_DIR_NOT_EMPTY:
            return removeCurrentDir;
        case ERROR_CANNOT_MAKE:
            return directoryFull;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

CFile::~CFile() { Abort(); }

bool CFile::Open(const char* path, unsigned flags, CFileException* error) {
    // The old handle goes before the new path is looked at, so a failed Open leaves the object
    // closed, not on its former file.
    Abort();
    if (path == nullptr || *path == '\0') {
        if (error) *error = CFileException(CFileException::badPath, ERROR_INVALID_NAME);
        return false;
    }

    DWORD access = 0;
    // The two low bits pick the access, and modeWrite alone gives no read access. Both 2 and 3
    // fall to the default, read and write.
    switch (flags & 0x3) {
        case modeRead:
            access = GENERIC_READ;
            break;
        case modeWrite:
            access = GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
    }

    DWORD share = 0;
    switch (flags & 0x70) {
        case shareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case shareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case shareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            share = 0;
            break;  // shareExclusive and the compatibility mode
    }
    if (flags & shareAllowDelete) share |= FILE_SHARE_DELETE;

    DWORD disposition = OPEN_EXISTING;
    // modeNoTruncate counts just together with modeCreate: 0x1000 empties an existing file, 0x3000
    // opens it with its content kept, and both create a missing one.
    if (flags & modeCreate) disposition = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read first, since a later system call may overwrite the thread's last error.
        DWORD os = GetLastError();
        if (error) *error = CFileException(CFileException::OsErrorToCause(os), os);
        return false;
    }
    m_hFile = h;
    return true;
}

void CFile::ThrowLastError() {
    DWORD os = GetLastError();
    throw CFileException(CFileException::OsErrorToCause(os), os);
}

void CFile::SeekToBegin() {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(m_hFile, zero, nullptr, FILE_BEGIN)) ThrowLastError();
}

uint64_t CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) ThrowLastError();
    return static_cast<uint64_t>(size.QuadPart);
}

unsigned CFile::Read(void* buffer, unsigned count) {
    if (count == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer, count, &got, nullptr)) ThrowLastError();
    return got;
}

void CFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLastError();
    // WriteFile succeeded here, so there is no last error to read; a short write is reported as a
    // full disk.
    if (written != count) throw CFileException(CFileException::diskFull, ERROR_DISK_FULL);
}

void CFile::Flush() {
    if (!FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
    if (!IsOpen()) return;
    HANDLE h = m_hFile;
    // Cleared before CloseHandle, so that when this throws, the destructor's Abort finds nothing
    // to close a second time.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) ThrowLastError();
}

void CFile::Abort() {
    if (!IsOpen()) return;
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}
