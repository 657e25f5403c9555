// libFuzzer target: opens a database from the input bytes, reads every table, row, long value
// and index, runs the structural check, then compacts it into memory and verifies the copy, and
// repairs it into memory. Damage must end in jet::Error, nothing else; a source the compaction
// accepts must give a copy that verifies and checks clean; a source the repair mends must give a
// copy that verifies against the mended file, checks with no damage at all, and holds the rows
// read from the source or listed as changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_page_sink.h"
#include "jet/compact/page_sink.h"
#include "jet/compact/rebuild.h"
#include "jet/compact/verify.h"
#include "jet/core/error.h"
#include "jet/core/file.h"
#include "jet/index/index_tree.h"
#include "jet/repair/mend.h"
#include "../tests/jet/memory_file.h"

namespace {

// A read-only file over the fuzzer's bytes.
class InputFile final : public jet::File {
public:
    InputFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= size_) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), size_ - offset);
        std::memcpy(out.data(), data_ + offset, n);
        return n;
    }
    void write(std::uint64_t, std::span<const std::uint8_t>) override {
        throw jet::Error(jet::ErrorCode::kIo, "read-only input");
    }
    void flush() override {}
    std::uint64_t size() override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void ReadEverything(const jet::Database& db) {
    for (const jet::CatalogObject* t : db.tables(true)) {
        try {
            const jet::TableDef& def = db.table_at(t->id);
            db.ForEachRow(def, [&](const jet::RowRef& r) {
                try {
                    db.DecodeRow(def, r);  // long values are read in full
                } catch (const jet::Error&) {
                }
            });
            auto fetch = [&db, hold = std::make_shared<jet::PageRef>()](std::uint32_t n) {
                *hold = db.page(n);
                return std::span<const std::uint8_t>(**hold);
            };
            for (const jet::RealIndex& ri : def.real_indexes) {
                try {
                    jet::WalkIndex(fetch, ri.root_page, db.page_count(), [](const jet::IndexEntry&) {});
                } catch (const jet::Error&) {
                }
            }
        } catch (const jet::Error&) {
        }
    }
}

// Compaction as jetcompact runs it, into memory: refusals, rebuild through the file sink
// (which encrypts as the source is encrypted), read-back, comparison and check. Refusing a
// source is a fine outcome; a copy of an accepted source that differs or is damaged is a fault.
void Compact(const jet::Database& db) {
    // Beside the check, as jetcompact digests them: from the source not yet checked.
    const jet::SourceRows source_rows = jet::DigestSourceRows(db);
    try {
        jet::RefuseDamagedSource(db);
    } catch (const jet::Error&) {
        return;
    }
    auto copy_file = std::make_unique<jet::testing::MemoryFile>();
    jet::testing::MemoryFile& copy_bytes = *copy_file;
    try {
        jet::FilePageSink sink(copy_bytes);
        jet::RebuildDatabase(db, sink);
    } catch (const jet::Error& e) {
        if (e.code() == jet::ErrorCode::kCorrupt || e.code() == jet::ErrorCode::kUnsupported) return;
        std::fprintf(stderr, "rebuild of an accepted source failed: %s\n", e.what());
        std::abort();
    }
    try {
        const auto copy = jet::Database::Open(std::move(copy_file));
        jet::VerifyCopy(db, *copy, 0, nullptr, &source_rows);
        if (jet::CheckDatabase(*copy).damaged()) {
            std::fprintf(stderr, "the copy of an accepted source is damaged\n");
            std::abort();
        }
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "the copy of an accepted source is wrong: %s\n", e.what());
        std::abort();
    }
}

[[noreturn]] void RepairFault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "repair: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// The repair as jetcompact --repair runs it, into memory: the source mended (giving up on it is a
// fine outcome), the mended file rebuilt, read back, compared, checked and its rows proven.
void Repair(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<jet::Database> source;
    std::unique_ptr<jet::MendedDatabase> mended;
    try {
        source = jet::Database::Open(std::make_unique<InputFile>(data, size), "", jet::CatalogReading::kNone);
        mended = std::make_unique<jet::MendedDatabase>(*source, "", 1);
    } catch (const jet::Error&) {
        return;
    }
    auto copy_file = std::make_unique<jet::testing::MemoryFile>();
    jet::testing::MemoryFile& copy_bytes = *copy_file;
    try {
        jet::FilePageSink sink(copy_bytes);
        jet::RebuildDatabase(mended->database(), sink, 1);
    } catch (const jet::Error& e) {
        // A structure the rebuild does not handle (as in a sound source) ends the repair with that
        // error; damage the mend left, or a layout the rebuild gets wrong, is a fault.
        const bool unsupported = e.code() == jet::ErrorCode::kUnsupported &&
                                 std::string(e.what()).find("重建数据库时布局不一致") == std::string::npos;
        if (!unsupported) RepairFault("the rebuild of a mended source failed", e.what());
        return;
    }
    try {
        const auto copy = jet::Database::Open(std::move(copy_file));
        const jet::VerifySummary summary = jet::VerifyCopy(mended->database(), *copy, 1, mended->check());
        const jet::CheckReport report = jet::CheckDatabase(*copy, {1});
        jet::VerifySkippedIndexes(mended->database(), *copy, summary, report, 1);
        for (const jet::CheckFinding& f : report.findings)
            if (f.severity == jet::FindingSeverity::kDamage) RepairFault("the repaired copy is damaged", f.message);
        mended->Prove(*copy);
    } catch (const jet::Error& e) {
        RepairFault("the repaired copy is wrong", e.what());
    }
    const jet::RepairReport& report = mended->report();
    for (const jet::RepairTableRows& t : report.tables)
        if (t.recovered + t.lost != t.found) RepairFault("a table's rows do not add up", t.table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Repair(data, size);
    std::unique_ptr<jet::Database> db;
    try {
        db = jet::Database::Open(std::make_unique<InputFile>(data, size));
    } catch (const jet::Error&) {
        return 0;
    }
    ReadEverything(*db);
    // The check reports damage as findings; only I/O errors may escape it, and there are none here.
    try {
        jet::CheckDatabase(*db);
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "the structural check threw: %s\n", e.what());
        std::abort();
    }
    Compact(*db);
    return 0;
}
