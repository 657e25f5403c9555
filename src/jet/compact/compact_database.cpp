#include "jet/compact/compact_database.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/file_ops.h"
#include "jet/compact/file_page_sink.h"
#include "jet/compact/proven_copy.h"
#include "jet/compact/rebuild.h"
#include "jet/compact/verify.h"
#include "jet/core/file.h"
#include "jet/core/kept_thread.h"
#include "jet/core/parallel.h"
#include "jet/core/sync.h"

namespace jet {
namespace {

[[noreturn]] void Refuse(ErrorCode code, const std::string& detail = {}) {
    const std::string text = CompactFailureText(code);
    throw Error(code, detail.empty() ? text : text + ": " + detail);
}

// The reader's errors carry an English reason; lead it with the kind's description.
Error WithDescription(const Error& e, ErrorCode code) {
    return Error(code, CompactFailureText(code) + ": " + e.what());
}

// The first damage finding, for the message; empty when there is none. In the source,
// damage to what the rebuild makes anew without reading it (the global map, row counts)
// does not count: the copy will not inherit it.
std::string FirstDamage(const CheckReport& report, bool in_source) {
    for (const CheckFinding& f : report.findings) {
        if (f.severity != FindingSeverity::kDamage) continue;
        if (in_source && f.rebuilt_by_compaction) continue;
        std::string where = "page " + std::to_string(f.page);
        if (f.row) where += " row " + std::to_string(*f.row);
        return where + ": " + f.message;
    }
    return {};
}

// Hands the rebuild's pages to the sink `open` makes, once Open() is called; until then the
// first pages wait, and after Close() they end the rebuild (with GateClosed). The rebuild's
// threads may write at once; the sink is made once.
struct GateClosed {};
class GatedSink final : public PageSink {
public:
    explicit GatedSink(std::function<PageSink&()> open) : open_(std::move(open)) {}
    void write_page(std::uint32_t page_number, std::span<const std::uint8_t> bytes) override {
        target().write_page(page_number, bytes);
    }
    void write_pages(std::uint32_t first, std::span<const std::uint8_t> bytes) override {
        target().write_pages(first, bytes);
    }
    void allocate(std::uint32_t pages) override { target().allocate(pages); }
    void finish() override { target().finish(); }
    void Open() { Decide(State::kOpen); }
    void Close() { Decide(State::kClosed); }

private:
    enum class State { kWaiting, kOpen, kClosed };
    PageSink& target() {
        std::unique_lock lock(mutex_);
        decided_.wait(lock, [&] { return state_ != State::kWaiting; });
        if (state_ == State::kClosed) throw GateClosed{};
        if (!sink_) sink_ = &open_();
        return *sink_;
    }
    void Decide(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        decided_.notify_all();
    }
    std::function<PageSink&()> open_;
    Mutex mutex_;
    CondVar decided_;
    State state_ = State::kWaiting;
    PageSink* sink_ = nullptr;
};

}  // namespace

CheckReport RefuseDamagedSource(const Database& source, const CheckOptions& options) {
    CheckReport report = CheckDatabase(source, options);
    const std::string damage = FirstDamage(report, true);
    if (!damage.empty()) Refuse(ErrorCode::kCorrupt, damage);
    return report;
}

// Partial copies of `dst` that runs whose process is gone left behind (killed outright). One of a
// process still running, this one's included, may be in use: it stays.
namespace {
void RemoveStalePartials(const std::string& dst) {
    const std::string name = FileNameOf(dst);
    for (const std::string& entry : NamesInFolder(FolderOf(dst))) {
        const std::optional<PartialCopyOf> of = ParsePartialCopyName(entry);
        if (!of || of->destination != name || of->process_id == CurrentProcessId() || ProcessRunning(of->process_id))
            continue;
        const std::string path = SiblingPath(dst, entry);
        if (KindOfPath(path) == PathKind::file) RemoveFileQuietly(path);
    }
}
}  // namespace

// Creates the partial file under a name nobody else uses. A name left by a killed run
// with the same process id is skipped, never reused or removed: it is not ours to tell.
std::unique_ptr<File> CreatePartial(const std::string& dst, std::string& path) {
    RemoveStalePartials(dst);
    for (unsigned attempt = 0;; ++attempt) {
        path = PartialPathFor(dst, CurrentProcessId(), attempt);
        if (path == dst) continue;
        try {
            return OpenFile(path, OpenMode::kCreateNew);
        } catch (const Error& e) {
            if (e.code() == ErrorCode::kExists && attempt < 100) continue;
            if (e.code() == ErrorCode::kIo) throw WithDescription(e, compact_code::kFolderNotWritable);
            throw WithDescription(e, e.code());
        }
    }
}

PartialFile::PartialFile(std::string path) : path_(std::move(path)) { SetPartialForInterrupt(path_); }
PartialFile::~PartialFile() {
    if (!path_.empty()) RemoveFileQuietly(path_);
    SetPartialForInterrupt({});
}

namespace {
constexpr std::string_view kPartialMark = ".partial-";

// The decimal number `digits` when it is one (no sign, no leading zero, no overflow).
template <typename N>
std::optional<N> Decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > std::numeric_limits<N>::max()) return std::nullopt;
    return N(v);
}
}  // namespace

std::string PartialCopyName(const std::string& dst_file_name, unsigned long process_id, unsigned attempt) {
    std::string name = "." + dst_file_name + std::string(kPartialMark) + std::to_string(process_id);
    if (attempt) name += "-" + std::to_string(attempt);
    return name;
}

std::optional<PartialCopyOf> ParsePartialCopyName(const std::string& file_name) {
    // The mark's last occurrence: a destination's name may hold it too, the number after it not.
    const std::size_t mark = file_name.rfind(kPartialMark);
    if (file_name.size() < 2 || file_name[0] != '.' || mark == std::string::npos || mark < 2) return std::nullopt;
    const std::string_view number = std::string_view(file_name).substr(mark + kPartialMark.size());
    const std::size_t dash = number.find('-');
    PartialCopyOf of;
    of.destination = file_name.substr(1, mark - 1);
    const auto pid = Decimal<unsigned long>(number.substr(0, dash));
    if (!pid) return std::nullopt;
    of.process_id = *pid;
    if (dash != std::string_view::npos) {
        const auto attempt = Decimal<unsigned>(number.substr(dash + 1));
        if (!attempt || *attempt == 0) return std::nullopt;
        of.attempt = *attempt;
    }
    return of;
}

void RefuseUnusablePaths(const std::string& src, const std::string& dst) {
    RefuseUnusableDestination(dst, kPartialNameExtra);
    if (KindOfPath(dst) != PathKind::missing) Refuse(ErrorCode::kExists);
    const std::string folder = FolderOf(dst);
    if (KindOfPath(folder) != PathKind::folder) Refuse(compact_code::kFolderMissing);
    if (!FolderWritable(folder)) Refuse(compact_code::kFolderNotWritable);
    switch (KindOfPath(src)) {
        case PathKind::missing:
            Refuse(compact_code::kSourceMissing);
        case PathKind::file:
            break;
        default:
            Refuse(ErrorCode::kNotJet, "not a file");
    }
}

CompactResult ProveAndPlace(const SourceGuard& guard, const Database& source, const CheckReport* source_check,
                            const std::string& partial_path, const std::string& dst, const std::string& password,
                            unsigned workers, const CopyProof& also, const SourceRows* source_rows) {
    CompactResult result;
    try {
        const std::unique_ptr<Database> copy = Database::Open(partial_path, password);
        // The comparison and the copy's check read it independently, side by side (one after
        // the other on one worker); the comparison's failure, if any, is reported first. The
        // entries of indexes the source's check bound to their rows are compared only where
        // the copy's check did not bind them too (verify.h).
        VerifySummary summary;
        CheckReport report;
        const auto failures =
            RunTasks({[&] { summary = VerifyCopy(source, *copy, workers, source_check, source_rows); },
                      [&] { report = CheckDatabase(*copy, {workers}); }},
                     std::min(workers, 2u));
        for (const std::exception_ptr& f : failures)
            if (f) std::rethrow_exception(f);
        VerifySkippedIndexes(source, *copy, summary, report, workers);
        const std::string damage = FirstDamage(report, false);
        if (!damage.empty()) Refuse(compact_code::kCheckFailed, damage);
        result.tables = summary.tables;
        result.rows = summary.rows;
        result.index_entries = summary.index_entries;
        if (also) also(*copy);
    } catch (const Error& e) {
        // The source passed its check, so what cannot be read now is the copy's fault.
        if (e.code() == ErrorCode::kIo || e.code() == compact_code::kCopyDiffers ||
            e.code() == compact_code::kCheckFailed)
            throw;
        throw WithDescription(e, compact_code::kCheckFailed);
    }
    // Measured before the rename: once the copy is the result, nothing may fail any more.
    result.size_before = guard.size();
    result.size_after = FileSize(partial_path);
    // The copy is of the file that was opened; the path must still name that file unchanged.
    guard.RefuseIfChanged();
    RenameNoReplace(partial_path, dst);
    return result;
}

std::string PartialPathFor(const std::string& dst, unsigned long process_id, unsigned attempt) {
    return SiblingPath(dst, PartialCopyName(FileNameOf(dst), process_id, attempt));
}

namespace {

CompactResult CompactGuarded(const SourceGuard& guard, const std::string& src, const std::string& dst,
                             const std::string& password, const RebuildFunction& rebuild, unsigned workers);

CompactResult Compact(const std::string& src, const std::string& dst, const std::string& password,
                      const RebuildFunction& rebuild, unsigned workers) {
    RefuseUnusablePaths(src, dst);
    const SourceGuard guard(src);
    try {
        return CompactGuarded(guard, src, dst, password, rebuild, workers);
    } catch (const Error&) {
        // What a source changed under the run makes fail (a read past its new end, a copy
        // that no longer matches it) is not what it seems.
        guard.RefuseIfChanged();
        throw;
    }
}

CompactResult CompactGuarded(const SourceGuard& guard, const std::string& src, const std::string& dst,
                             const std::string& password, const RebuildFunction& rebuild, unsigned workers) {
    const std::unique_ptr<Database> source = Database::Open(src, password);

    // The rebuild plans (reading only) while the source is checked; its first page waits for
    // the check to pass, and only then is the partial file created.
    std::string partial_path;
    std::unique_ptr<File> file;
    std::optional<PartialFile> partial;
    std::optional<FilePageSink> sink;
    GatedSink gate([&]() -> PageSink& {
        file = CreatePartial(dst, partial_path);
        partial.emplace(partial_path);
        return sink.emplace(*file);
    });
    CheckReport source_check;
    // The source's side of the rows' comparison is digested beside the check and the planning,
    // which leave cores idle, so that the proof reads only the copy (1 GB file: 5% less time).
    // Whatever it cannot digest the comparison reads as before.
    SourceRows source_rows;
    KeptThread digester([&] {
        try {
            source_rows = DigestSourceRows(*source, workers);
        } catch (...) {
            source_rows = {};
        }
    });
    std::exception_ptr rebuild_failure;
    KeptThread rebuilder([&] {
        try {
            rebuild(*source, gate);
        } catch (...) {
            rebuild_failure = std::current_exception();
        }
    });
    try {
        source_check = RefuseDamagedSource(*source, {workers});
    } catch (...) {
        gate.Close();
        rebuilder.join();
        digester.join();
        throw;
    }
    gate.Open();
    rebuilder.join();
    digester.join();
    if (rebuild_failure) std::rethrow_exception(rebuild_failure);
    if (!sink || !sink->finished()) throw std::logic_error("the rebuild left the copy unfinished");
    sink.reset();
    file.reset();  // closed before it is read back

    CompactResult result =
        ProveAndPlace(guard, *source, &source_check, partial_path, dst, password, workers, {}, &source_rows);
    result.ids_naming_nothing = source_check.ids_naming_nothing;  // as the copy was proven to hold them
    partial->release();
    return result;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

Error Described(const Error& e) {
    // Every failure leads with its kind's description; the reader's own errors do not.
    if (StartsWith(e.what(), CompactFailureText(e.code()))) return e;
    return WithDescription(e, e.code());
}

CompactResult CompactDatabase(const std::string& src, const std::string& dst, const std::string& password,
                              const CompactOptions& options) {
    return CompactDatabase(
        src, dst, password,
        [workers = options.workers](const Database& source, PageSink& out) { RebuildDatabase(source, out, workers); },
        options);
}

CompactResult CompactDatabase(const std::string& src, const std::string& dst, const std::string& password,
                              const RebuildFunction& rebuild, const CompactOptions& options) {
    try {
        return Compact(src, dst, password, rebuild, WorkerCount(options.workers));
    } catch (const Error& e) {
        throw Described(e);
    }
}

}  // namespace jet
