// Damaged copies of g16_small_v2000's Customers, whose unique index ux_Code holds the text of
// column Code ("C0000001", ...): a few changed bytes in a row, and in an index entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/index/index_tree.h"
#include "jet/index/text_key.h"
#include "jet/table/row.h"
#include "jet/table/value.h"

namespace jet::testing {

inline constexpr const char* kUniqueTextFile = "generated/g16_small_v2000.mdb.gz";

// Replaces the one stored copy of `from` (compressed text, as Code holds it) with `to`.
inline void ChangeCodeInItsRow(FileBytes& bytes, const std::string& from, const std::string& to) {
    FileBytes a = {0xFF, 0xFE}, b = {0xFF, 0xFE};
    a.insert(a.end(), from.begin(), from.end());
    b.insert(b.end(), to.begin(), to.end());
    const auto at = std::search(bytes.begin(), bytes.end(), a.begin(), a.end());
    ASSERT_NE(at, bytes.end()) << from;
    ASSERT_EQ(std::search(at + 1, bytes.end(), a.begin(), a.end()), bytes.end()) << from << " stored twice";
    std::copy(b.begin(), b.end(), at);
}

// In every index of the table at `tdef`, the entries for `row` whose keys hold the General
// text key of `from` hold that of `to` instead (of the same length), in the leaf and in any
// node copying the entry.
inline void RetextIndexEntries(const std::string& path, FileBytes& bytes, std::uint32_t tdef, RowPointer row,
                               const std::string& from, const std::string& to) {
    std::u16string f(from.begin(), from.end()), t(to.begin(), to.end());
    const auto old_part = GeneralTextKeyPart(f, true), new_part = GeneralTextKeyPart(t, true);
    ASSERT_TRUE(old_part && new_part);
    ASSERT_EQ(old_part->size(), new_part->size());
    std::vector<std::pair<FileBytes, FileBytes>> changes;  // stored entry tail, new tail
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table_at(tdef);
        for (const RealIndex& ri : def.real_indexes) {
            for (const IndexEntry& e : ReadIndexEntries(db->fetcher(), ri.root_page, db->page_count())) {
                if (e.page != row.page || e.row != row.row) continue;
                const auto at = std::search(e.key.begin(), e.key.end(), old_part->begin(), old_part->end());
                if (at == e.key.end()) continue;
                FileBytes key = e.key;
                std::copy(new_part->begin(), new_part->end(), key.begin() + (at - e.key.begin()));
                // From the first changed byte on, past any prefix the page's entries share.
                const auto differ = std::mismatch(e.key.begin(), e.key.end(), key.begin()).first - e.key.begin();
                const FileBytes pointer = {std::uint8_t(e.page >> 16), std::uint8_t(e.page >> 8), std::uint8_t(e.page),
                                           e.row};
                FileBytes stored(e.key.begin() + differ, e.key.end()), changed(key.begin() + differ, key.end());
                stored.insert(stored.end(), pointer.begin(), pointer.end());
                changes.push_back({stored, changed});
            }
        }
    }
    ASSERT_FALSE(changes.empty()) << "no index entry holds " << from;
    for (const auto& [stored, changed] : changes) {
        std::size_t found = 0;
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), stored.begin(), stored.end())) != bytes.end();
             ++at) {
            std::copy(changed.begin(), changed.end(), at);
            ++found;
        }
        ASSERT_GT(found, 0u) << "the entry for " << from << " is not stored as read";
    }
}

// The row of Customers holding `code` (in column Code).
inline RowPointer CustomerWithCode(const std::string& path, const std::string& code, std::uint32_t& tdef) {
    const auto db = Database::Open(path);
    const TableDef& def = db->table("Customers");
    tdef = def.page;
    const Column* c = def.find_column("Code");
    RowPointer found{};
    db->ForEachRow(def, [&](const RowRef& r) {
        const auto fields = SplitRow(r.bytes, def, r.location.page);
        const RowField& f = fields.at(std::size_t(c - def.columns.data()));
        if (f.present && DecodeText(f.data) == code) found = r.address;
    });
    return found;
}

// The row holding "C0000027" now holds "C0000011", another row's code; ux_Code still holds
// the old key for it (the damage the two would make in a copy whose keys an engine computes).
inline void ChangeUniqueTextInItsRow(const std::string& path) {
    FileBytes bytes = ReadAll(path);
    ChangeCodeInItsRow(bytes, "C0000027", "C0000011");
    WriteAll(path, bytes);
}

// The row holding "C0000027" and its ux_Code entry now hold "C0000011", the code of the row
// before it in the index: keys match their rows and stay in order, but one key is there twice.
inline void StoreOneUniqueKeyTwice(const std::string& path) {
    std::uint32_t tdef = 0;
    const RowPointer row = CustomerWithCode(path, "C0000027", tdef);
    FileBytes bytes = ReadAll(path);
    RetextIndexEntries(path, bytes, tdef, row, "C0000027", "C0000011");
    ChangeCodeInItsRow(bytes, "C0000027", "C0000011");
    WriteAll(path, bytes);
}

}  // namespace jet::testing
