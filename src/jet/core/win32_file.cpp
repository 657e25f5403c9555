#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <optional>

#include "jet/core/error.h"
#include "jet/core/file.h"
#include "jet/core/kept_thread.h"
#include "jet/core/mapped_view.h"
#include "jet/core/sync.h"

namespace jet {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    const DWORD err = GetLastError();
    const bool exists = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
    const bool full = err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL;
    throw Error(exists ? ErrorCode::kExists
                : full ? ErrorCode::kDiskFull
                       : ErrorCode::kIo,
                what + " " + path + " (Windows error " + std::to_string(err) + ")");
}

// Whether `path` lies on a local fixed drive, where a mapped page fails only with the disk.
// On a network or removable drive a view's pages can vanish at any time: those are read.
bool OnFixedDrive(const std::string& path) {
    char volume[MAX_PATH + 1];
    return GetVolumePathNameA(path.c_str(), volume, sizeof volume) && GetDriveTypeA(volume) == DRIVE_FIXED;
}

// Flushes a file in the background on a thread of its own, through a handle of its own (another
// file object, so that the writes on the file's own handle do not wait for it), once for each
// request made while none runs. Windows has no call that only starts writing a file's cached
// data; under Wine nothing writes it before the flush at the end, which then writes all of it,
// its server waiting on it meanwhile. Only a hint: what fails here fails again in flush().
class BackgroundFlush {
public:
    explicit BackgroundFlush(const std::string& path)
        : h_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (h_ != INVALID_HANDLE_VALUE) thread_.emplace([this] { Run(); });
    }
    ~BackgroundFlush() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_) thread_->join();
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    void Request() {
        {
            const std::lock_guard lock(mutex_);
            wanted_ = true;
        }
        wake_.notify_one();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return wanted_ || stop_; });
            if (stop_) return;
            wanted_ = false;
            lock.unlock();
            FlushFileBuffers(h_);
            lock.lock();
        }
    }

    HANDLE h_;
    Mutex mutex_;
    CondVar wake_;
    bool wanted_ = false, stop_ = false;
    std::optional<KeptThread> thread_;
};

// Reads and writes at an offset move the file pointer there and read or write, under the
// file's own lock. An OVERLAPPED offset would do it in one call, but Wine then posts an I/O
// completion through its server for every call (a round trip each: some 3,400 in writing a
// 200 MB copy, which the workers queued for); Windows runs a synchronous handle's calls one
// at a time anyway.
class Win32File final : public File {
public:
    Win32File(HANDLE h, std::string path, bool mappable) : h_(h), path_(std::move(path)), mappable_(mappable) {}
    ~Win32File() override {
        view_.reset();
        flusher_.reset();
        CloseHandle(h_);
    }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        const std::lock_guard lock(io_);
        Seek(offset, "cannot read");
        std::size_t done = 0;
        while (done < out.size()) {
            const DWORD want = DWORD(std::min<std::size_t>(out.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(h_, out.data() + done, want, &got, nullptr)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                Fail("cannot read", path_);
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        const std::lock_guard lock(io_);
        Seek(offset, "cannot write");
        std::size_t done = 0;
        while (done < data.size()) {
            const DWORD want = DWORD(std::min<std::size_t>(data.size() - done, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(h_, data.data() + done, want, &put, nullptr)) Fail("cannot write", path_);
            if (put == 0) {
                SetLastError(ERROR_DISK_FULL);
                Fail("cannot write", path_);
            }
            done += put;
        }
    }
    bool concurrent_writes() const override { return true; }  // each under the lock
    void flush() override {
        flusher_.reset();  // its flush ends first
        if (!FlushFileBuffers(h_)) Fail("cannot flush", path_);
    }
    void start_writeback() override {
        if (!flusher_) flusher_ = std::make_unique<BackgroundFlush>(path_);
        flusher_->Request();
    }
    std::uint64_t size() override {
        LARGE_INTEGER s;
        if (!GetFileSizeEx(h_, &s)) Fail("cannot get the size of", path_);
        return std::uint64_t(s.QuadPart);
    }
    const std::uint8_t* map(std::uint64_t length) override {
        if (!mappable_) return nullptr;
        if (!view_) view_ = std::make_unique<MappedView>(h_, length);
        return view_->data();
    }
    bool cut_short() const override { return view_ && view_->cut_short(); }

private:
    void Seek(std::uint64_t offset, const char* what) {
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(offset);
        if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN)) Fail(what, path_);
    }

    HANDLE h_;
    Mutex io_;  // the file pointer, from a Seek to the read or write that follows
    std::string path_;
    // Opened read-only with writers kept out (nobody can change or shorten it) on a fixed drive.
    bool mappable_;
    std::unique_ptr<MappedView> view_;          // unmapped before h_ is closed
    std::unique_ptr<BackgroundFlush> flusher_;  // made by the first start_writeback()
};

}  // namespace

std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode) {
    DWORD access = GENERIC_READ, share = 0, disposition = OPEN_EXISTING;
    switch (mode) {
        // FILE_SHARE_DELETE lets a stopped compaction remove its partial file while this
        // handle is open (the compaction's own guard still keeps the source from being removed).
        case OpenMode::kReadOnlyDenyWrite:
            share = FILE_SHARE_READ | FILE_SHARE_DELETE;
            break;
        case OpenMode::kCreateNew:
            access |= GENERIC_WRITE;
            share = FILE_SHARE_WRITE | FILE_SHARE_DELETE;  // the file's own flusher opens it too
            disposition = CREATE_NEW;
            break;
        case OpenMode::kReadWrite:
            access |= GENERIC_WRITE;
            break;
    }
    HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("cannot open", path);
    return std::make_unique<Win32File>(h, path, mode == OpenMode::kReadOnlyDenyWrite && OnFixedDrive(path));
}

}  // namespace jet
#endif
