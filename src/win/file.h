#pragma once
// A file handle with the framework's open flags and failure causes: Open reports why it
// failed (so callers can retry only on a sharing violation); the other operations throw
// CFileException.

#include <windows.h>

#include <cstdint>

class CFileException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException() = default;
    CFileException(Cause cause, DWORD osError) : m_cause(cause), m_lOsError(osError) {}

    // The cause that the operating system's error code stands for.
    static Cause OsErrorToCause(DWORD osError);

    Cause m_cause = none;
    DWORD m_lOsError = 0;
};

class CFile {
public:
    // Same values as the framework's flags, so callers and texts can name them alike.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        shareAllowDelete = 0x0080,  // ours: also lets others delete or rename the file meanwhile
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };

    CFile() = default;
    ~CFile();  // closes without throwing
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // On failure gives false and, when error is given, fills in cause and OS error.
    bool Open(const char* path, unsigned flags, CFileException* error = nullptr);
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_hFile; }

    void SeekToBegin();
    uint64_t GetLength() const;
    // One read call; gives the number of bytes that arrived (fewer at the end of the file).
    unsigned Read(void* buffer, unsigned count);
    // One write call; throws unless every byte was written.
    void Write(const void* buffer, unsigned count);
    void Flush();
    void Close();  // throws when the system reports a failure on closing
    void Abort();  // closes, ignoring failures

private:
    [[noreturn]] static void ThrowLastError();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};
