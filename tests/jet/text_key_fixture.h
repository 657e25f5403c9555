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

// Makes the ux_Code entry of the row holding `from` hold the key of `to` instead.
inline void ChangeCodeInItsIndexEntry(const std::string& path, FileBytes& bytes, const std::string& from,
                                      const std::string& to) {
  std::u16string f(from.begin(), from.end()), t(to.begin(), to.end());
  const auto old_key = GeneralTextKeyPart(f, true), new_key = GeneralTextKeyPart(t, true);
  ASSERT_TRUE(old_key && new_key);
  ASSERT_EQ(old_key->size(), new_key->size());
  IndexEntry entry;
  {
    const auto db = Database::Open(path);
    const TableDef& def = db->table("Customers");
    const auto ux = std::find_if(def.logical_indexes.begin(), def.logical_indexes.end(),
                                 [](const LogicalIndex& l) { return l.name == "ux_Code"; });
    ASSERT_NE(ux, def.logical_indexes.end());
    const RealIndex& ri = def.real_indexes.at(ux->real_index);
    for (const IndexEntry& e : ReadIndexEntries(db->fetcher(), ri.root_page, db->page_count()))
      if (e.key == *old_key) entry = e;
  }
  ASSERT_FALSE(entry.key.empty()) << "no ux_Code entry for " << from;
  // The key from its first changed byte on, and the row pointer, as the leaf stores them
  // (past any prefix the page's entries share).
  const auto differ = std::mismatch(old_key->begin(), old_key->end(), new_key->begin()).first - old_key->begin();
  const FileBytes pointer = {std::uint8_t(entry.page >> 16), std::uint8_t(entry.page >> 8), std::uint8_t(entry.page),
                             entry.row};
  FileBytes stored(old_key->begin() + differ, old_key->end()), changed(new_key->begin() + differ, new_key->end());
  stored.insert(stored.end(), pointer.begin(), pointer.end());
  const auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
  ASSERT_NE(at, bytes.end());
  ASSERT_EQ(std::search(at + 1, bytes.end(), stored.begin(), stored.end()), bytes.end());
  std::copy(changed.begin(), changed.end(), at);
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
  FileBytes bytes = ReadAll(path);
  ChangeCodeInItsIndexEntry(path, bytes, "C0000027", "C0000011");
  ChangeCodeInItsRow(bytes, "C0000027", "C0000011");
  WriteAll(path, bytes);
}

}  // namespace jet::testing
