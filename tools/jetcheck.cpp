// jetcheck DB [--password PW] [--threads N]: structural check of a Jet 4 database. Prints every finding with
// its page (and row), page statistics and an estimate of the compacted size.
// Exit status: 0 no damage (notes may be printed), 1 damage found (also damage that stops the
// reading, such as a lost catalog), 2 not a Jet 4 database or not readable, 3 wrong usage.
#include <cstdio>
#include <exception>
#include <string>

#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/core/error.h"
#include "jet/core/parallel.h"

namespace {

constexpr const char* kUsage =
    "usage: jetcheck DB [--password PW] [--threads N]\n"
    "Checks the structure of a Jet 4 (.mdb) database without changing it: every page owned once,\n"
    "usage maps against page owners, row counts, index entries against live rows, index keys\n"
    "against their rows' values (text under the General sort order; keys that cannot be computed\n"
    "are compared by order and coverage only, and counted), no two equal keys in a unique index,\n"
    "long-value chains, the global map, the rows' places on their pages (no two overlap), the\n"
    "objects' property blobs, and Ids that name no object. Prints findings (damage; what a\n"
    "compaction mends is named so) and notes (harmless leftovers, and Ids that name no object,\n"
    "which a compaction sets to 0), page statistics and an estimate of the compacted size.\n"
    "  --password PW  the database password, when DB has one\n"
    "  --threads N    threads reading DB, 1 to 64 (default: the machine's cores, at most 8);\n"
    "                 the report is the same for every N\n"
    "Exit status:\n"
    "  0  no damage found (notes may be printed)\n"
    "  1  damage found, also damage that stops the reading of the file (a lost catalog, a file\n"
    "     cut short)\n"
    "  2  DB is not a Jet 4 database (Jet 3, ACE, another file), or cannot be read (missing,\n"
    "     unreadable, a wrong or missing password, a structure this engine does not handle)\n"
    "  3  wrong command line\n";

void PrintFinding(const jet::CheckFinding& f) {
    const char* kind = f.severity == jet::FindingSeverity::kNote ? "note"
                       : f.rebuilt_by_compaction                 ? "damage (a compaction rebuilds it)"
                                                                 : "damage";
    if (f.row)
        std::printf("%s: page %u row %u: %s\n", kind, f.page, *f.row, f.message.c_str());
    else
        std::printf("%s: page %u: %s\n", kind, f.page, f.message.c_str());
}

void PrintStatistics(const jet::PageStatistics& s) {
    std::printf(
        "pages: %u total: %u header, %u definition, %u data, %u long value, %u index, "
        "%u usage map, %u free, %u unaccounted (%u of them blank)\n",
        s.total_pages, s.header_pages, s.definition_pages, s.data_pages, s.long_value_pages, s.index_pages, s.map_pages,
        s.free_pages, s.unaccounted_pages, s.blank_pages);
    std::printf(
        "live: %llu rows (%llu bytes), %llu bytes of long values, %llu index entries "
        "(%llu bytes); %llu deleted row slots\n",
        static_cast<unsigned long long>(s.live_rows), static_cast<unsigned long long>(s.live_row_bytes),
        static_cast<unsigned long long>(s.long_value_bytes), static_cast<unsigned long long>(s.index_entries),
        static_cast<unsigned long long>(s.index_entry_bytes), static_cast<unsigned long long>(s.deleted_rows));
    const double share = s.total_pages ? 100.0 * s.reclaimable_pages() / s.total_pages : 0.0;
    std::printf("estimated compacted size: %u pages (%llu bytes); about %u pages (%.1f%%) reclaimable\n",
                s.estimated_pages, static_cast<unsigned long long>(s.estimated_size()), s.reclaimable_pages(), share);
}

void PrintKeyComparison(const jet::KeyComparison& k) {
    std::printf("index keys: %llu compared with their rows' values, %llu by order and coverage only\n",
                static_cast<unsigned long long>(k.compared), static_cast<unsigned long long>(k.order_only));
    for (const jet::OrderOnlyKeys& o : k.order_only_keys)
        std::printf("  %llu of %s by order and coverage only: %s\n", static_cast<unsigned long long>(o.count),
                    o.index.c_str(), o.reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    jet::ReturnFreedBlocksPromptly();
    std::string path, password;
    jet::CheckOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (arg.rfind("--password=", 0) == 0) {
            password = arg.substr(11);
        } else if ((arg == "--threads" && i + 1 < argc) || arg.rfind("--threads=", 0) == 0) {
            const std::string value = arg == "--threads" ? argv[++i] : arg.substr(10);
            const std::optional<unsigned> n = jet::ParseWorkerCount(value);
            if (!n) {
                std::fprintf(stderr, "jetcheck: --threads takes a number from 1 to %u, not %s\n", jet::kMaxWorkers,
                             value.c_str());
                return 3;
            }
            options.workers = *n;
        } else if (path.empty() && (arg.empty() || arg[0] != '-')) {
            path = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 3;
        }
    }
    if (path.empty()) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    try {
        const auto db = jet::Database::Open(path, password);
        const jet::CheckReport report = jet::CheckDatabase(*db, options);
        std::size_t damage = 0, notes = 0;
        for (const jet::CheckFinding& f : report.findings) {
            PrintFinding(f);
            (f.severity == jet::FindingSeverity::kDamage ? damage : notes)++;
        }
        PrintStatistics(report.stats);
        PrintKeyComparison(report.keys);
        if (damage) {
            std::printf("result: %zu damage finding(s), %zu note(s)\n", damage, notes);
            return 1;
        }
        std::printf("result: no damage found, %zu note(s)\n", notes);
        return 0;
    } catch (const jet::Error& e) {
        // A Jet 4 file so damaged that the reading cannot go on is damage all the same.
        if (e.code() == jet::ErrorCode::kCorrupt) {
            std::printf("damage: page %u: %s\n", e.page(), e.what());
            std::printf("result: 1 damage finding(s); the check cannot read the database past it\n");
            return 1;
        }
        std::fprintf(stderr, "jetcheck: %s: %s\n", path.c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jetcheck: %s: %s\n", path.c_str(), e.what());
        return 2;
    }
}
