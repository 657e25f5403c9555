// A repair of a damaged copy, and the promises every repair keeps whatever the damage: the source
// as it was, a copy in which the check finds no damage, and table lines that add up.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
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

// A table's rows, each its values as text, as a multiset.
inline std::multiset<std::string> TableRows(const Database& db, const TableDef& def) {
    std::multiset<std::string> rows;
    std::vector<RowField> fields;
    std::vector<Value> values;
    db.ForEachRow(def, [&](const RowRef& r) {
        db.DecodeRow(def, r, fields, values);
        std::ostringstream s;
        for (const Value& v : values) {
            std::uint64_t real;
            std::memcpy(&real, &v.real, sizeof real);
            s << int(v.kind) << ':' << v.integer << ':' << real << ':' << v.text << ':';
            for (const std::uint8_t b : v.bytes) s << int(b) << '.';
            s << '|';
        }
        rows.insert(s.str());
    });
    return rows;
}
inline std::multiset<std::string> TableRows(const std::string& path, const std::string& table) {
    const auto db = Database::Open(path);
    return TableRows(*db, db->table(table));
}

// Where QV_REPAIR_FIGURES names a file, a line is added to it for each repair: the test, the
// tier, and, of the corpus file the damaged one was copied from (the same file name), the rows
// of its user tables and how many the copy gives back as they were (under their own name,
// Recovered_<page> or <table>_conflicts). For measuring; it judges nothing.
inline void AppendRepairFigures(const std::string& damaged, const RepairOutcome& out, const std::string& password) {
    const char* to = std::getenv("QV_REPAIR_FIGURES");
    if (!to || !*to) return;
    const std::string name = std::filesystem::path(damaged).filename().string();
    std::string relative;
    for (const char* folder : {"real/", "generated/"})
        for (const char* ext : {"", ".gz"})
            if (std::filesystem::exists(CorpusDir() / (std::string(folder) + name + ext)))
                relative = std::string(folder) + name + ext;
    std::uint64_t rows = 0, given = 0;
    // A password given wrong on purpose opens no original: its rows are not counted.
    if (!relative.empty() && !(out.failure && out.failure->code() == ErrorCode::kBadPassword)) {
        const TempDir dir;
        const std::string original = CopyFromCorpus(relative, dir);
        const auto db = Database::Open(original, password);
        std::unique_ptr<Database> copy = out.result ? Database::Open(out.copy, password) : nullptr;
        for (const CatalogObject* t : db->tables(false)) {
            std::multiset<std::string> want = TableRows(*db, db->table_at(t->id));
            rows += want.size();
            if (!copy) continue;
            for (const std::string& as : {t->name, "Recovered_" + std::to_string(t->id), t->name + "_conflicts"}) {
                const TableDef* def = nullptr;
                for (const CatalogObject* c : copy->tables(false))
                    if (c->name == as) def = &copy->table_at(c->id);
                if (!def) continue;
                for (const std::string& row : TableRows(*copy, *def))
                    if (const auto it = want.find(row); it != want.end()) {
                        want.erase(it);
                        ++given;
                    }
            }
        }
    }
    const char* tier = !out.result                               ? "refused"
                       : out.result->tier == RepairTier::kSound  ? "sound"
                       : out.result->tier == RepairTier::kNoLoss ? "no-loss"
                                                                 : "loss";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (std::FILE* f = std::fopen(to, "a")) {
        std::fprintf(f, "%s.%s\t%s\t%s\t%llu\t%llu\n", test->test_suite_name(), test->name(), name.c_str(), tier,
                     static_cast<unsigned long long>(rows), static_cast<unsigned long long>(given));
        std::fclose(f);
    }
}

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
    AppendRepairFigures(path, RepairAndCheck(path, dir, password), password);
}

}  // namespace jet::testing
