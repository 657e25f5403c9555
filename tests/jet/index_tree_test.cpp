/*
 * Walks small index trees held in memory and checks what WalkIndex reports about them. A sound
 * tree gives its leaf entries in key order and no problems. A tree that can be walked but
 * contradicts itself gives problems that name the page, and one whose links cannot be followed
 * throws Error. Most cases change the page specs of a TwoLevelTree before Build encodes them, so
 * that the change lies in a link or a key and not in the page form.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "index_fixture.h"
#include "jet/core/error.h"
#include "jet/index/index_tree.h"

namespace jet {
namespace {

using testing::Buffer;
using testing::BuildIndexPage;
using testing::EntryBytes;
using testing::FakePages;
using testing::PageSpec;

Buffer Key(std::uint8_t v) { return {0x7F, v}; }

// Root node 10: one entry for child 11 plus tail 12; leaves 11 (keys 1,2) and 12 (keys 3,4).
struct TwoLevelTree {
    // The specs stay open to change until Build encodes them; a change made after Build does not
    // reach the pages it returned.
    PageSpec root, left, right;
    TwoLevelTree() {
        left.prev = 0, left.next = 12;
        left.entries = {EntryBytes(Key(1), 30, 0), EntryBytes(Key(2), 30, 1)};
        right.prev = 11, right.next = 0;
        right.entries = {EntryBytes(Key(3), 31, 0), EntryBytes(Key(4), 31, 1)};
        root.leaf = false;
        root.tail = 12;
        // A node entry repeats the last entry of its child, here key 2 at page 30 row 1, and adds
        // the child's number. The tail child 12 has no such entry in the root.
        root.entries = {EntryBytes(Key(2), 30, 1, 11, true)};
    }
    FakePages Build() const {
        FakePages f;
        f.pages[10] = BuildIndexPage(root);
        f.pages[11] = BuildIndexPage(left);
        f.pages[12] = BuildIndexPage(right);
        return f;
    }
};

std::vector<std::string> Problems(const IndexWalkResult& r) {
    std::vector<std::string> out;
    for (const auto& p : r.problems) out.push_back(std::to_string(p.page) + ": " + p.message);
    return out;
}

TEST(IndexTree, WalksEntriesThenTailInKeyOrder) {
    const FakePages f = TwoLevelTree().Build();
    std::vector<IndexEntry> seen;
    std::vector<IndexTreePage> pages;
    // The first callback gets the leaf entries, the second the pages. The root's own entry is a
    // copy of a leaf entry and is not passed on, so four entries are seen and not five.
    const IndexWalkResult r = WalkIndex(
        f.Fetch(), 10, f.count, [&](const IndexEntry& e) { seen.push_back(e); },
        [&](const IndexTreePage& p) { pages.push_back(p); });
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(Problems(r));
    ASSERT_EQ(seen.size(), 4u);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].key, Key(i + 1));
    EXPECT_EQ(r.entry_count, 4u);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].depth, 0u);
    // The tail is followed after the entries, so leaf 12 comes last, one level below the root.
    EXPECT_EQ(pages[2].number, 12u);
    EXPECT_EQ(pages[2].depth, 1u);
    EXPECT_EQ(ReadIndexEntries(f.Fetch(), 10, f.count), seen);
}

TEST(IndexTree, InconsistenciesAreReportedWithTheirPage) {
    struct Case {
        const char* name;
        std::function<void(TwoLevelTree&)> change;
        std::uint32_t page;
        const char* words;
    };
    // The last two cases show that order is checked across leaves: leaf 12 then begins with key 1,
    // below the key 2 that ends leaf 11, or with exactly that entry, key and pointer alike.
    const Case cases[] = {
        {"broken leaf chain", [](TwoLevelTree& t) { t.left.next = 0; }, 11, "next page"},
        {"back link", [](TwoLevelTree& t) { t.right.prev = 0; }, 12, "previous page"},
        {"node entry not the child's last",
         [](TwoLevelTree& t) { t.root.entries[0] = EntryBytes(Key(1), 30, 0, 11, true); }, 10, "differs"},
        {"keys out of order", [](TwoLevelTree& t) { t.right.entries[0] = EntryBytes(Key(1), 31, 0); }, 12,
         "out of order"},
        {"same entry twice", [](TwoLevelTree& t) { t.right.entries[0] = EntryBytes(Key(2), 30, 1); }, 12, "twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLevelTree t;
        c.change(t);
        const FakePages f = t.Build();
        const IndexWalkResult r = WalkIndex(f.Fetch(), 10, f.count, [](const IndexEntry&) {});
        // One change may upset more than one check, so it is enough that some problem has the
        // expected page and words.
        const auto found = std::find_if(r.problems.begin(), r.problems.end(), [&](const IndexProblem& p) {
            return p.page == c.page && p.message.find(c.words) != std::string::npos;
        });
        EXPECT_NE(found, r.problems.end()) << ::testing::PrintToString(Problems(r));
    }
}

TEST(IndexTree, WrongFreeSpaceFieldIsReported) {
    FakePages f = TwoLevelTree().Build();
    // Changes one bit in the built page, which leaves the entries and links as they were. That is
    // why exactly one problem is expected.
    f.pages[11][2] ^= 0x01;
    const IndexWalkResult r = WalkIndex(f.Fetch(), 10, f.count, [](const IndexEntry&) {});
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].page, 11u);
    EXPECT_NE(r.problems[0].message.find("free space"), std::string::npos);
}

TEST(IndexTree, UnwalkableTreesThrowInsteadOfLooping) {
    struct Case {
        const char* name;
        std::function<void(TwoLevelTree&)> change;
    };
    // Pages reached twice, by a loop or by two links to one child, and child numbers that are no
    // page of the tree: none of these can be skipped as a mere problem, since the walk would
    // repeat or lose entries.
    const Case cases[] = {
        {"child points back at the root",
         [](TwoLevelTree& t) { t.root.entries[0] = EntryBytes(Key(2), 30, 1, 10, true); }},
        {"tail is the same child again", [](TwoLevelTree& t) { t.root.tail = 11; }},
        {"child outside the file", [](TwoLevelTree& t) { t.root.entries[0] = EntryBytes(Key(2), 30, 1, 5000, true); }},
        {"child page zero",
         [](TwoLevelTree& t) {
             // With the tail zero too, no link from the root leads to a leaf.
             t.root.tail = 0;
             t.root.entries[0] = EntryBytes(Key(2), 30, 1, 0, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLevelTree t;
        c.change(t);
        const FakePages f = t.Build();
        EXPECT_THROW(WalkIndex(f.Fetch(), 10, f.count, [](const IndexEntry&) {}), Error);
    }
    // A chain of single-child nodes deeper than any real index.
    FakePages deep;
    // The count covers all the child numbers used, 2 to 60, and no page is named twice, so neither
    // the range of the file nor a repeated page is what stops the walk down this chain.
    deep.count = 100;
    for (std::uint32_t n = 1; n < 60; ++n) {
        PageSpec node;
        node.leaf = false;
        node.entries = {EntryBytes(Key(1), 3, 0, n + 1, true)};
        deep.pages[n] = BuildIndexPage(node);
    }
    EXPECT_THROW(WalkIndex(deep.Fetch(), 1, deep.count, [](const IndexEntry&) {}), Error);
}

}  // namespace
}  // namespace jet
