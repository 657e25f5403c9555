// Index trees built from sorted entries, walked back with the engine's index reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "jet/index/index_tree.h"
#include "jet/write/index_builder.h"

namespace jet {
namespace {

std::vector<IndexEntry> Entries(std::size_t count, std::size_t key_len) {
    std::vector<IndexEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        IndexEntry e;
        e.key.assign(key_len, 0x7F);
        for (std::size_t b = 0; b < std::min<std::size_t>(4, key_len); ++b)
            e.key[key_len - 1 - b] = std::uint8_t((i / 7) >> (8 * b));  // runs of equal keys
        e.page = 1000 + std::uint32_t(i % 7);
        e.row = std::uint8_t(i % 200);
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    return out;
}

struct Walked {
    std::vector<IndexEntry> entries;
    IndexWalkResult result;
};

Walked Walk(const BuiltIndex& built, std::uint32_t first_page) {
    std::map<std::uint32_t, const Page*> pages;
    for (std::size_t i = 0; i < built.pages.size(); ++i) pages[first_page + std::uint32_t(i)] = &built.pages[i];
    const PageFetch fetch = [&](std::uint32_t n) -> std::span<const std::uint8_t> { return *pages.at(n); };
    Walked w;
    w.result = WalkIndex(fetch, built.root, first_page + std::uint32_t(built.pages.size()),
                         [&](const IndexEntry& e) { w.entries.push_back(e); });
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
        const BuiltIndex built = BuildIndexPages(entries, 500, 77);
        std::vector<std::size_t> lens(entries.size(), c.key_len);
        EXPECT_EQ(PlanIndexShape(lens).page_count(), built.pages.size()) << c.count;
        EXPECT_EQ(PlanIndexShape(lens).levels.size(), c.depth) << c.count;
        const Walked w = Walk(built, 500);
        EXPECT_EQ(w.entries, entries) << c.count;
        EXPECT_EQ(w.result.pages.size(), built.pages.size()) << "every page is in the tree";
        for (const auto& p : w.result.problems) ADD_FAILURE() << c.count << ": page " << p.page << ": " << p.message;
        for (const auto& p : w.result.pages) EXPECT_EQ(p.owner, 77u);
    }
}

TEST(IndexBuilder, NodesListEveryChildButTheLastWhichIsTheTail) {
    const auto entries = Entries(1500, 5);  // 9-byte entries: 401 per leaf, 4 leaves
    const BuiltIndex built = BuildIndexPages(entries, 10, 2);
    ASSERT_EQ(built.pages.size(), 5u);
    EXPECT_EQ(built.root, 14u);
    const Page& root = built.pages[4];
    EXPECT_EQ(root[0], index_layout::kNodePage);
    const auto le32 = [&](const Page& p, std::size_t at) { return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (p[at + 3] << 24); };
    EXPECT_EQ(le32(root, index_layout::kTail), 13u);
    const IndexPage decoded = DecodeIndexPage(root, 14);
    ASSERT_EQ(decoded.entries.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded.entries[i].child, 10 + i);
        EXPECT_EQ(decoded.entries[i].key, entries[401 * (i + 1) - 1].key) << "node entry copies the child's last entry";
    }
    // One leaf chain across the level.
    EXPECT_EQ(le32(built.pages[0], index_layout::kPrev), 0u);
    EXPECT_EQ(le32(built.pages[0], index_layout::kNext), 11u);
    EXPECT_EQ(le32(built.pages[3], index_layout::kPrev), 12u);
    EXPECT_EQ(le32(built.pages[3], index_layout::kNext), 0u);
}

}  // namespace
}  // namespace jet
