/*
 * Decodes index pages built in memory and checks the fields that come out. BuildIndexPage turns a
 * PageSpec into page bytes, and DecodeIndexPage turns those back into keys, row pointers and, on
 * node pages, child pages. The valid pages come first, then pages damaged after building, which
 * must be refused with the page number passed in and the offset of the damage. The last test needs
 * no page and checks the order CompareIndexEntries gives to entries.
 */
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "jet/core/error.h"
#include "jet/index/index_page.h"
#include "jet/index/index_tree.h"

namespace jet {
namespace {

using testing::Buffer;
using testing::BuildIndexPage;
using testing::EntryBytes;
using testing::PageSpec;

// Long 1, 2, 3 ascending: 7F 80 00 00 0n.
Buffer LongKey(std::uint8_t v) { return {0x7F, 0x80, 0x00, 0x00, v}; }

TEST(IndexPage, LeafEntriesKeepKeyAndBigEndianPointer) {
    PageSpec s;
    s.owner = 17;
    s.next = 40;
    // A stored entry is the key followed by a 3-byte page number, high byte first, and a 1-byte
    // row. The page 0x012345 has three different bytes, so a swapped order would show, and 255 is
    // the largest row the byte holds.
    s.entries = {EntryBytes(LongKey(1), 0x012345, 7), EntryBytes(LongKey(2), 300, 0), EntryBytes({0x00}, 5, 255)};
    const IndexPage page = DecodeIndexPage(BuildIndexPage(s), 33);
    EXPECT_TRUE(page.leaf);
    EXPECT_EQ(page.owner, 17u);
    EXPECT_EQ(page.next, 40u);
    ASSERT_EQ(page.entries.size(), 3u);
    EXPECT_EQ(page.entry(0).key, LongKey(1));
    EXPECT_EQ(page.entries[0].page, 0x012345u);
    EXPECT_EQ(page.entries[0].row, 7);
    EXPECT_EQ(page.entries[1].page, 300u);
    EXPECT_EQ(page.entry(2).key, Buffer{0x00});
    EXPECT_EQ(page.entries[2].row, 255);
    // Two 5-byte keys and one 1-byte key, each with 4 pointer bytes: 9 + 9 + 5 = 23, which leaves
    // 3593 of the 3616 bytes after the 0x1E0-byte head.
    EXPECT_EQ(page.used_bytes, 9u + 9u + 5u);
    EXPECT_EQ(page.free_space, 4096 - 0x1E0 - 23);
}

TEST(IndexPage, PrefixIsRestoredOnEveryEntryButTheFirst) {
    PageSpec s;
    s.prefix_len = 3;  // 7F 80 00 shared, as Access writes it
    s.entries = {EntryBytes(LongKey(1), 10, 1), EntryBytes(LongKey(2), 10, 2), EntryBytes(LongKey(9), 11, 0)};
    const IndexPage page = DecodeIndexPage(BuildIndexPage(s), 5);
    ASSERT_EQ(page.entries.size(), 3u);
    // The first entry is stored whole in 9 bytes; the later two leave out the 3 shared bytes and
    // take 6 each.
    EXPECT_EQ(page.used_bytes, 9u + 6u + 6u);
    EXPECT_EQ(page.entry(0).key, LongKey(1));
    EXPECT_EQ(page.entry(1).key, LongKey(2));
    EXPECT_EQ(page.entry(2).key, LongKey(9));
    EXPECT_EQ(page.entries[2].page, 11u);
}

TEST(IndexPage, PrefixMayReachIntoThePointer) {
    PageSpec s;
    s.prefix_len = 7;  // key 5 bytes + 2 bytes of the page number
    // Both entries begin with the same key and the page bytes 00 0A, so the second stores only 02
    // and 03. The prefix has to be put back before the pointer is split off the key.
    s.entries = {EntryBytes(LongKey(4), 0x000A01, 1), EntryBytes(LongKey(4), 0x000A02, 3)};
    const IndexPage page = DecodeIndexPage(BuildIndexPage(s), 5);
    ASSERT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.entry(1).key, LongKey(4));
    EXPECT_EQ(page.entries[1].page, 0x000A02u);
    EXPECT_EQ(page.entries[1].row, 3);
}

TEST(IndexPage, NodeEntriesCarryTheChildPage) {
    PageSpec s;
    s.leaf = false;
    s.tail = 21;
    s.entries = {EntryBytes(LongKey(3), 8, 2, 0x00010203, true)};
    const IndexPage page = DecodeIndexPage(BuildIndexPage(s), 6);
    EXPECT_FALSE(page.leaf);
    EXPECT_EQ(page.tail, 21u);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entry(0).key, LongKey(3));
    EXPECT_EQ(page.entries[0].page, 8u);
    EXPECT_EQ(page.entries[0].child, 0x00010203u);
}

TEST(IndexPage, EmptyLeafHasNoEntries) {
    const IndexPage page = DecodeIndexPage(BuildIndexPage(PageSpec{}), 9);
    EXPECT_TRUE(page.entries.empty());
    EXPECT_EQ(page.free_space, 3616);
}

// Each case damages its own fresh page, so no damage carries over to the next.
TEST(IndexPage, DamageIsRefusedWithPageAndOffset) {
    struct Case {
        const char* name;
        std::function<void(Buffer&)> damage;
        std::uint32_t offset;
    };
    PageSpec base;
    base.prefix_len = 3;
    base.entries = {EntryBytes(LongKey(1), 10, 1), EntryBytes(LongKey(2), 10, 2)};
    const Case cases[] = {
        {"data page type", [](Buffer& p) { p[0] = 0x01; }, 0},
        {"prefix longer than the first entry", [](Buffer& p) { p[index_layout::kPrefixLen] = 10; },
         index_layout::kPrefixLen},
        {"entry shorter than its pointer",  // end mark moved to byte 2 of the first entry
         [](Buffer& p) {
             // Without the prefix only the length of the entry is left to refuse. The entries end
             // at bytes 9 and 15, both marked in the second mask byte, so clearing it removes both
             // ends, and 0x04 sets bit 2: one entry of 2 bytes, less than a 4-byte pointer.
             p[index_layout::kPrefixLen] = 0;
             p[index_layout::kMask + 1] = 0;
             p[index_layout::kMask] = 0x04;
         },
         index_layout::kEntries},
        {"mask bit past the page end", [](Buffer& p) { p[index_layout::kMask + index_layout::kMaskLen - 1] = 0x80; },
         index_layout::kMask + index_layout::kMaskLen - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer page = BuildIndexPage(base);
        c.damage(page);
        try {
            DecodeIndexPage(page, 77);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.page(), 77u);
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
    EXPECT_THROW(DecodeIndexPage(std::span<const std::uint8_t>(BuildIndexPage(base)).first(100), 1), Error);
}

TEST(IndexEntryOrder, KeyBytesThenPageThenRow) {
    // b has the lowest page of the five yet must come after d, because the longer key decides
    // before any pointer is looked at.
    const IndexEntry a{{0x7F, 0x10}, 5, 1, 0}, b{{0x7F, 0x10, 0x00}, 1, 0, 0}, c{{0x7F, 0x10}, 5, 2, 0},
        d{{0x7F, 0x10}, 6, 0, 0}, e{{0x80}, 1, 0, 0};
    EXPECT_LT(CompareIndexEntries(a, c), 0);  // same key, row decides
    EXPECT_LT(CompareIndexEntries(c, d), 0);  // page before row
    EXPECT_LT(CompareIndexEntries(d, b), 0);  // shorter key first, whatever the pointer
    EXPECT_LT(CompareIndexEntries(b, e), 0);  // unsigned bytes
    EXPECT_GT(CompareIndexEntries(e, a), 0);
    EXPECT_EQ(CompareIndexEntries(a, a), 0);
}

}  // namespace
}  // namespace jet
