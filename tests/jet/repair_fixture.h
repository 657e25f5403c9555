// A repair of a damaged copy, and the promises every repair keeps whatever the damage: the source
// as it was, a copy in which the check finds no damage, and table lines that add up.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/repair/repair_database.h"

namespace jet::testing {

struct RepairOutcome {
    std::optional<RepairResult> result;  // none when the repair failed
    std::optional<Error> failure;
    std::string copy;  // where the copy is, when there is one
};

// Repairs `path` into `dir`/repaired.mdb and checks what every repair promises.
inline RepairOutcome RepairAndCheck(const std::string& path, const TempDir& dir, const std::string& password = "") {
    RepairOutcome out;
    const FileBytes before = ReadAll(path);
    const std::string copy = dir / "repaired.mdb";
    try {
        out.result = RepairDatabase(path, copy, password);
        out.copy = copy;
    } catch (const Error& e) {
        out.failure = e;
        // What the repair may give up on: what no Jet 4 reader can open, or too much lost; a copy
        // it made must never be wrong.
        EXPECT_NE(e.code(), compact_code::kCopyDiffers) << e.what();
        EXPECT_NE(e.code(), compact_code::kCheckFailed) << e.what();
        EXPECT_NE(e.code(), ErrorCode::kCorrupt) << e.what();
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
    EXPECT_TRUE(ReadAll(path) == before) << "the source changed";
    if (!out.result) return out;
    const auto db = Database::Open(copy, password);
    std::string damage;
    for (const CheckFinding& f : CheckDatabase(*db).findings)
        if (f.severity == FindingSeverity::kDamage) damage += "\n  page " + std::to_string(f.page) + ": " + f.message;
    EXPECT_TRUE(damage.empty()) << "the copy is damaged:" << damage;
    for (const RepairTableRows& t : out.result->report.tables) EXPECT_EQ(t.recovered + t.lost, t.found) << t.table;
    EXPECT_EQ(out.result->tier, out.result->report.tier());
    return out;
}

inline void ExpectRepairKeepsItsPromises(const std::string& path, const std::string& password = "") {
    const TempDir dir;
    RepairAndCheck(path, dir, password);
}

}  // namespace jet::testing
