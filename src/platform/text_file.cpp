#include "text_file.h"

#include "win/byte_text.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace {

void SleepPause(unsigned milliseconds) { Sleep(milliseconds); }

std::atomic<RetryPause> g_retryPause{SleepPause};

constexpr unsigned kReaderFlags = CFile::modeRead | CFile::shareDenyWrite | CFile::modeNoTruncate;

int ReadWithLimit(const char* path, std::string& result, uint64_t limit) {
    if (path == nullptr) return 0;
    CFile file;
    if (!OpenWithRetry(file, path, kReaderFlags)) return 0;
    try {
        file.SeekToBegin();
        const uint64_t length = file.GetLength();
        if (length == 0 || length > limit) {
            result.clear();
            file.Close();
            return 0;
        }
        const size_t size = static_cast<size_t>(length);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 10]());
        if (!buffer) {
            result.clear();
            file.Close();
            return 0;
        }
        if (file.Read(buffer.get(), static_cast<unsigned>(size)) < size) {
            result.clear();
            file.Close();
            return 0;
        }
        result.assign(buffer.get(), size);
        buffer.reset();
        file.Close();
        return 1;
    } catch (...) {
        return 0;
    }
}

// Deletes the staged file unless it has taken the target's place.
struct StagedFile {
    std::string path;
    bool placed = false;
    ~StagedFile() {
        if (!path.empty() && !placed) DeleteFileA(path.c_str());
    }
};

bool WriteStagedFile(const char* target, const void* data, unsigned length, StagedFile& staged) {
    char name[MAX_PATH + 1] = {};
    if (!GetTempFileNameA(StagingFolder(target).c_str(), "qv", 0, name)) return false;
    staged.path = name;
    CFile file;
    if (!file.Open(name, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return false;
    file.Write(data, length);
    file.Flush();
    file.Close();
    return true;
}

// One attempt to put the staged file in the target's place. The target is first opened the
// way an in-place writer would open it, so holders and refusals show as their own causes.
CFileException::Cause PlaceStagedFile(const StagedFile& staged, const char* target) {
    CFile probe;
    CFileException error;
    if (probe.Open(target, CFile::modeWrite | CFile::shareExclusive, &error)) {
        probe.Abort();
    } else if (error.m_cause != CFileException::fileNotFound) {
        return error.m_cause;
    }
    if (MoveFileExA(staged.path.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return CFileException::none;
    const DWORD os = GetLastError();
    // The probe was allowed to write, so a refusal now means a holder came in between.
    if (os == ERROR_ACCESS_DENIED) return CFileException::sharingViolation;
    return CFileException::OsErrorToCause(os);
}

}  // namespace

std::string StagingFolder(const char* path) {
    std::string p(path);
    // A slash is never the second byte of a character; a backslash may be.
    const size_t backslash = FindLastBackslash(p), forward = p.rfind('/');
    const size_t slash = backslash == std::string::npos ? forward
                         : forward == std::string::npos ? backslash
                                                        : std::max(backslash, forward);
    if (slash == std::string::npos) return ".";
    if (slash == 0 || (slash == 2 && p[1] == ':')) return p.substr(0, slash + 1);  // a root
    return p.substr(0, slash);
}

RetryPause SetRetryPause(RetryPause pause) { return g_retryPause.exchange(pause ? pause : SleepPause); }

bool RetryOnSharingViolation(const std::function<CFileException::Cause()>& attempt) {
    for (int tried = 0; tried < kOpenAttempts; ++tried) {
        const CFileException::Cause cause = attempt();
        if (cause == CFileException::none) return true;
        if (cause != CFileException::sharingViolation) return false;
        g_retryPause.load()(kRetryPauseMilliseconds);
    }
    return false;
}

bool OpenWithRetry(CFile& file, const char* path, unsigned flags) {
    return RetryOnSharingViolation([&] {
        CFileException error;
        return file.Open(path, flags, &error) ? CFileException::none : error.m_cause;
    });
}

int ReadTextFile(const char* path, std::string& result) { return ReadWithLimit(path, result, kTextFileLimit); }

int ReadLargeTextFile(const char* path, std::string& result) {
    return ReadWithLimit(path, result, kLargeTextFileLimit);
}

int WriteTextFile(const char* path, const void* data, unsigned length) {
    if (path == nullptr || data == nullptr || length == 0) return 0;
    try {
        StagedFile staged;
        if (!WriteStagedFile(path, data, length, staged)) return 0;
        if (!RetryOnSharingViolation([&] { return PlaceStagedFile(staged, path); })) return 0;
        staged.placed = true;
        return 1;
    } catch (...) {
        return 0;
    }
}
