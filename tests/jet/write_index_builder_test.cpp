// Index trees built from sorted entries, walked back with the engine's index reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "jet/index/index_tree.h"
#include "jet/write/index_builder.h"

namespace jet {
namespace {

// Sorted entries with runs of equal keys. Keys share `shared` leading bytes; after them the
// first byte spreads over 0..255, so pages of many entries share nothing more.
std::vector<IndexEntry> Entries(std::size_t count, std::size_t key_len, std::size_t shared = 0) {
    std::vector<IndexEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        IndexEntry e;
        e.key.assign(key_len, 0x7F);
        const std::uint32_t group = std::uint32_t(i / 7) * 2654435761u;  // spread the groups
        for (std::size_t b = shared; b < key_len; ++b) e.key[b] = std::uint8_t(group >> (8 * ((b - shared) % 4)));
        e.page = 1000 + std::uint32_t(i % 7);
        e.row = std::uint8_t(i % 200);
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    return out;
}

IndexEntryList List(const std::vector<IndexEntry>& entries) {
    IndexEntryList list;
    for (const auto& e : entries) list.Add(e.key, e.page, e.row);
    return list;
}

// An index written to pages first_page, first_page + 1, ... (checking each comes once, and each
// level's in order).
struct BuiltIndex {
    std::map<std::uint32_t, Page> pages;
    std::uint32_t root = 0;
    IndexShape shape;
};
BuiltIndex Build(const std::vector<IndexEntry>& entries, std::uint32_t first_page, std::uint32_t owner) {
    BuiltIndex built;
    const IndexEntryList list = List(entries);
    built.shape = PlanIndexShape(list);
    std::vector<std::uint32_t> firsts, next;  // each level's first page, and the next one due
    for (std::size_t l = 0; l < built.shape.levels.size(); ++l) {
        firsts.push_back(l == 0 ? first_page : firsts.back() + built.shape.levels[l - 1]);
        next.push_back(firsts.back());
    }
    built.root = WriteIndexPages(list, built.shape, first_page, owner, [&](std::uint32_t n, const Page& p) {
        std::size_t l = firsts.size() - 1;
        while (l > 0 && n < firsts[l]) --l;
        EXPECT_EQ(n, next[l]++) << "level " << l;
        EXPECT_TRUE(built.pages.emplace(n, p).second) << "page " << n << " twice";
    });
    EXPECT_EQ(built.pages.size(), built.shape.page_count());
    return built;
}

struct Walked {
    std::vector<IndexEntry> entries;
    std::vector<IndexTreePage> pages;
    IndexWalkResult result;
};

Walked Walk(const BuiltIndex& built) {
    const PageFetch fetch = [&](std::uint32_t n) -> std::span<const std::uint8_t> { return built.pages.at(n); };
    Walked w;
    w.result = WalkIndex(
        fetch, built.root, built.pages.rbegin()->first + 1, [&](const IndexEntry& e) { w.entries.push_back(e); },
        [&](const IndexTreePage& p) { w.pages.push_back(p); });
    return w;
}

TEST(IndexBuilder, TreesOfEveryDepthWalkBackToTheSameEntries) {
    struct Case {
        std::size_t count, key_len;
        std::size_t depth;  // levels including the leaves
    };
    // 3616 bytes per page: 1 leaf; several leaves under one node; nodes under nodes.
    for (const Case c : {Case{0, 5, 1}, Case{1, 5, 1}, Case{500, 5, 2}, Case{5000, 5, 2}, Case{3000, 300, 4}}) {
        const auto entries = Entries(c.count, c.key_len);
        const BuiltIndex built = Build(entries, 500, 77);
        EXPECT_EQ(built.shape.page_count(), built.pages.size()) << c.count;
        EXPECT_EQ(built.shape.levels.size(), c.depth) << c.count;
        EXPECT_EQ(built.root, built.shape.root(500));
        const Walked w = Walk(built);
        EXPECT_EQ(w.entries, entries) << c.count;
        EXPECT_EQ(w.pages.size(), built.pages.size()) << "every page is in the tree";
        for (const auto& p : w.result.problems) ADD_FAILURE() << c.count << ": page " << p.page << ": " << p.message;
        for (const auto& p : w.pages) EXPECT_EQ(p.owner, 77u);
    }
}

// The check's estimate counts a compacted copy's index pages from the keys alone, one at a
// time; it must come to the pages the builder writes, prefixes and every level included.
TEST(IndexBuilder, PageCounterCountsThePagesTheBuilderWrites) {
    struct Case {
        std::size_t count, key_len, shared;
    };
    for (const Case c : {Case{0, 5, 0}, Case{1, 5, 0}, Case{500, 5, 0}, Case{5000, 5, 3}, Case{3000, 300, 0},
                         Case{3000, 300, 290}, Case{40000, 12, 6}, Case{700, 1800, 0}}) {
        const auto entries = Entries(c.count, c.key_len, c.shared);
        IndexTreePageCounter counter;
        for (const IndexEntry& e : entries) counter.Add(e.key);
        EXPECT_EQ(counter.pages(), Build(entries, 500, 77).pages.size()) << c.count << " x " << c.key_len;
    }
}

TEST(IndexBuilder, NodesListEveryChildButTheLastWhichIsTheTail) {
    const auto entries = Entries(1500, 5);  // 9-byte entries: 401 per leaf, 4 leaves
    const BuiltIndex built = Build(entries, 10, 2);
    ASSERT_EQ(built.pages.size(), 5u);
    EXPECT_EQ(built.root, 14u);
    const Page& root = built.pages.at(14);
    EXPECT_EQ(root[0], index_layout::kNodePage);
    const auto le32 = [&](const Page& p, std::size_t at) {
        return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (p[at + 3] << 24);
    };
    EXPECT_EQ(le32(root, index_layout::kTail), 13u);
    const IndexPage decoded = DecodeIndexPage(root, 14);
    ASSERT_EQ(decoded.entries.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded.entries[i].child, 10 + i);
        EXPECT_EQ(decoded.entry(i).key, entries[401 * (i + 1) - 1].key) << "node entry copies the child's last entry";
    }
    // One leaf chain across the level.
    EXPECT_EQ(le32(built.pages.at(10), index_layout::kPrev), 0u);
    EXPECT_EQ(le32(built.pages.at(10), index_layout::kNext), 11u);
    EXPECT_EQ(le32(built.pages.at(13), index_layout::kPrev), 12u);
    EXPECT_EQ(le32(built.pages.at(13), index_layout::kNext), 0u);
}

TEST(IndexBuilder, PagesStoreTheSharedPrefixOnce) {
    const auto entries = Entries(2000, 5, 3);  // Long-like keys: 7F and two bytes in common
    const BuiltIndex built = Build(entries, 10, 2);
    const Walked w = Walk(built);
    EXPECT_EQ(w.entries, entries);
    for (const auto& p : w.result.problems) ADD_FAILURE() << "page " << p.page << ": " << p.message;
    const IndexPage first = DecodeIndexPage(built.pages.at(10), 10);
    EXPECT_GE(first.prefix_len, 3u);
    // 9-byte entries stored in 6 bytes or fewer after the first: over 600 on a leaf, not 401.
    EXPECT_GT(first.entries.size(), 600u);
    EXPECT_EQ(first.used_bytes, 9 + (first.entries.size() - 1) * (9 - first.prefix_len));
}

TEST(IndexBuilder, EntryListSortsLikeJet) {
    // Keys as unsigned bytes, a key before its own extensions, then page, then row.
    const std::vector<IndexEntry> jumbled{{{0x7F, 0x80}, 9, 1}, {{0x7F}, 9, 2},       {{0x7F, 0x80}, 3, 7},
                                          {{0x00}, 50, 0},      {{0x7F, 0x80}, 3, 2}, {{0xFF}, 1, 0}};
    IndexEntryList list = List(jumbled);
    list.Sort();
    std::vector<IndexEntry> sorted = jumbled;
    std::sort(sorted.begin(), sorted.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    ASSERT_EQ(list.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_TRUE(std::ranges::equal(list.key(i), sorted[i].key)) << i;
        EXPECT_EQ(list.page(i), sorted[i].page) << i;
        EXPECT_EQ(list.row(i), sorted[i].row) << i;
    }
}

}  // namespace
}  // namespace jet
