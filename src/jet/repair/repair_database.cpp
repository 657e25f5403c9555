/*
 * Ties the steps of a repair together: the source is opened and mended in memory, the mended form
 * is rebuilt into a partial file, and that file is proven before it takes the destination's name.
 * The mended database is both what the rebuild writes from and what the copy is compared with.
 * Errors pass through two handlers, the inner one while the source is still guarded, the outer one
 * to give them their final wording.
 */
#include "jet/repair/repair_database.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "jet/catalog/database.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/file_page_sink.h"
#include "jet/compact/proven_copy.h"
#include "jet/compact/rebuild.h"
#include "jet/core/parallel.h"
#include "jet/repair/mend.h"

namespace jet {

RepairResult RepairDatabase(const std::string& src, const std::string& dst, const std::string& password,
                            const RepairOptions& options) {
    try {
        const unsigned workers = WorkerCount(options.workers);
        RefuseUnusablePaths(src, dst);
        const SourceGuard guard(src);
        try {
            std::unique_ptr<Database> source;
            try {
                source = Database::Open(src, password, CatalogReading::kNone);
            } catch (const Error& e) {
                // A Jet 4 file too short to hold a catalog, or whose catalog's page is gone.
                if (e.code() != ErrorCode::kCorrupt) throw;
                // Only kCorrupt is turned into kBeyondRepair; other errors of the opening keep
                // their own code.
                throw Error(compact_code::kBeyondRepair,
                            CompactFailureText(compact_code::kBeyondRepair) + ": " + e.what());
            }
            const MendedDatabase mended(*source, password, workers);
            std::string partial_path;
            std::unique_ptr<File> file = CreatePartial(dst, partial_path);
            PartialFile partial(partial_path);
            {
                // The sink refers to *file, so its scope ends before the file is reset.
                FilePageSink sink(*file);
                RebuildDatabase(mended.database(), sink, workers);
                if (!sink.finished()) throw std::logic_error("the rebuild left the copy unfinished");
            }
            file.reset();  // closed before it is read back
            RepairResult result;
            // The callback adds the mender's own proof of the rows to the comparison a compaction
            // makes.
            result.copy = ProveAndPlace(guard, mended.database(), mended.check(), partial_path, dst, password, workers,
                                        [&](const Database& copy) { mended.Prove(copy); });
            partial.release();
            result.copy.ids_naming_nothing = mended.ids_naming_nothing();
            result.size_before = result.copy.size_before;
            result.size_after = result.copy.size_after;
            result.report = mended.report();
            result.tier = result.report.tier();
            return result;
        } catch (const Error&) {
            // The guard is declared outside the inner try, so it still lives here. A refusal
            // thrown now replaces the error at hand; otherwise that error goes on unchanged.
            guard.RefuseIfChanged();
            throw;
        }
    } catch (const Error& e) {
        throw Described(e);
    }
}

}  // namespace jet
