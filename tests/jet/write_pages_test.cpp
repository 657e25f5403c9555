// Data pages, table definitions and usage maps as the rebuild writes them, read back with the
// engine's own decoders where they exist.
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "jet/core/error.h"
#include "jet/usage/usage_map.h"
#include "jet/write/long_key.h"
#include "jet/write/row_page.h"
#include "jet/write/tdef_writer.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

std::uint32_t Le16(const Page& p, std::size_t at) { return p[at] | (p[at + 1] << 8); }
std::uint32_t Le32(const Page& p, std::size_t at) { return Le16(p, at) | (Le16(p, at + 2) << 16); }

std::vector<std::uint8_t> Row(std::size_t len, std::uint8_t fill) { return std::vector<std::uint8_t>(len, fill); }

TEST(RowPage, SlotsRowsAndFreeSpaceFollowTheLayout) {
    RowPageBuilder b(0x1234);
    const std::vector<std::size_t> lens{10, 300, 1};
    for (std::size_t i = 0; i < lens.size(); ++i) EXPECT_EQ(b.Add(Row(lens[i], std::uint8_t(0xA0 + i))), i);
    const Page p = b.Take();
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(Le32(p, 4), 0x1234u);
    EXPECT_EQ(Le16(p, 12), 3u);
    EXPECT_EQ(Le16(p, 2), 4096u - 14 - 2 * 3 - 311);
    std::size_t end = 4096;
    for (std::size_t i = 0; i < lens.size(); ++i) {
        const std::size_t start = Le16(p, 14 + 2 * i);
        EXPECT_EQ(end - start, lens[i]) << "row " << i;
        EXPECT_EQ(p[start], 0xA0 + i);
        end = start;
    }
    EXPECT_TRUE(b.empty()) << "Take starts a new page";
}

TEST(RowPage, PackerHonoursPageSizeAndTheRowNumberLimit) {
    struct Case {
        std::size_t len, count;
        std::uint32_t pages;
    };
    for (const Case c : {Case{4080, 2, 2}, Case{2000, 3, 2}, Case{1, 256, 2}, Case{1, 255, 1}, Case{14, 255, 1}}) {
        RowPacker packer;
        for (std::size_t i = 0; i < c.count; ++i) packer.Add(c.len);
        EXPECT_EQ(packer.page_count(), c.pages) << c.len << " x " << c.count;
    }
    RowPacker packer;
    EXPECT_THROW(packer.Add(4081), Error);
}

TEST(RowPage, WriterPlacesRowsWhereThePreviewSaidAndEmitsPagesInOrder) {
    std::vector<std::uint32_t> emitted;
    RowPageWriter w(7, 40, [&](std::uint32_t n, const Page& p) {
        emitted.push_back(n);
        EXPECT_EQ(Le32(p, 4), 7u);
    });
    RowPageWriter plan(7, 40);
    const std::vector<std::size_t> lens{3000, 3000, 500, 4076, 20};
    const auto preview = w.Preview(lens);
    for (std::size_t i = 0; i < lens.size(); ++i) {
        EXPECT_EQ(plan.Reserve(lens[i]), preview[i]);
        EXPECT_EQ(w.Add(Row(lens[i], 1)), preview[i]);
    }
    w.Finish();
    EXPECT_EQ(emitted, (std::vector<std::uint32_t>{40, 41, 42, 43}));
    EXPECT_EQ(w.page_count(), 4u);
    // 42 holds 4076 bytes, 40 and 41 about a thousand free, 43 nearly empty.
    EXPECT_EQ(w.RoomByPage(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(plan.RoomByPage(), w.RoomByPage());
}

TEST(TableDefinition, WideDefinitionsContinueWithLinkedPages) {
    struct Case {
        std::size_t len;
        std::vector<std::uint32_t> frees;
    };
    for (const Case& c : {Case{600, {4096 - 600 - 8}}, Case{4096, {0}}, Case{4416, {0, 3760}},
                          Case{4096 + 4088 + 1, {0, 0, 4096 - 9 - 8}}}) {
        std::vector<std::uint8_t> buf(c.len);
        std::iota(buf.begin(), buf.end(), std::uint8_t{0});
        buf[0] = 0x02;
        const auto pages = SplitTableDefinition(buf, 100);
        ASSERT_EQ(pages.size(), c.frees.size()) << c.len;
        EXPECT_EQ(TableDefinitionPageCount(c.len), pages.size());
        std::vector<std::uint8_t> joined(pages[0].begin(), pages[0].end());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i][0], 0x02);
            EXPECT_EQ(Le16(pages[i], 2), c.frees[i]) << c.len << " page " << i;
            EXPECT_EQ(Le32(pages[i], 4), i + 1 < pages.size() ? 101 + i : 0);
            if (i > 0) joined.insert(joined.end(), pages[i].begin() + 8, pages[i].end());
        }
        joined.resize(c.len);
        // Everything but the per-page header fields is the buffer as given.
        for (std::size_t at = 8; at < c.len; ++at) ASSERT_EQ(joined[at], buf[at]) << at;
    }
}

struct MapPages {
    std::map<std::uint32_t, Page> pages;
    PageFetch Fetch() const {
        return [this](std::uint32_t n) -> std::span<const std::uint8_t> { return pages.at(n); };
    }
};

TEST(UsageMapWriter, MapsDecodeToThePagesTheyWereGiven) {
    struct Case {
        std::uint32_t first, last;
        std::vector<std::uint32_t> pages;
        bool inline_map;
    };
    for (const Case& c :
         {Case{5, 4, {}, true}, Case{3, 9, {3, 4, 9}, true}, Case{1000, 1511, {1000, 1511}, true},
          Case{1000, 1512, {1000, 1300, 1512}, false}, Case{32000, 33000, {32000, 32735, 32736, 33000}, false}}) {
        const UsageMapForm form = ChooseUsageMapForm(c.first, c.last);
        EXPECT_EQ(form.inline_map, c.inline_map) << c.first;
        std::vector<std::uint32_t> bitmap_numbers;
        for (std::size_t i = 0; i < form.windows.size(); ++i) bitmap_numbers.push_back(50000 + std::uint32_t(i));
        const EncodedUsageMap enc = EncodeUsageMap(form, c.pages, bitmap_numbers);
        EXPECT_EQ(enc.row.size(), kMapRowLen);
        MapPages file;
        for (std::size_t i = 0; i < enc.bitmap_pages.size(); ++i) file.pages[bitmap_numbers[i]] = enc.bitmap_pages[i];
        const UsageMap m = DecodeUsageMap(enc.row, 3, 60000, file.Fetch());
        EXPECT_EQ(m.pages, c.pages) << c.first;
    }
    EXPECT_EQ(ChooseUsageMapForm(32000, 33000).windows, (std::vector<std::uint32_t>{0, 1}));
}

TEST(UsageMapWriter, GlobalMapMarksEveryWrittenPageUsedAndThePagesPastTheEndFree) {
    for (std::uint32_t count : {3u, 19u, 512u, 513u, 20000u, 32032u, 40000u}) {
        const GlobalMapLayout layout = PlanGlobalMap(count);
        const std::uint32_t total = count + layout.bitmap_pages;
        const EncodedUsageMap enc = EncodeGlobalMap(total, count, layout.bitmap_pages);
        MapPages file;
        for (std::uint32_t i = 0; i < layout.bitmap_pages; ++i) file.pages[count + i] = enc.bitmap_pages[i];
        const Page page1 = BuildGlobalMapPage(enc.row);
        EXPECT_EQ(Le16(page1, 12), 2u);
        EXPECT_EQ(Le32(page1, 4), 1u);
        const UsageMap m = DecodeUsageMap(enc.row, 1, total, file.Fetch());
        EXPECT_TRUE(m.pages.empty()) << count << ": a used page is marked free";
        // Every page the map can describe past the end is free (a missing 0x05 page means free).
        const std::uint64_t described =
            layout.inline_map ? m.capacity_end : std::uint64_t(layout.bitmap_pages) * usage_layout::kPagesPerBitmapPage;
        EXPECT_EQ(m.bits_past_end, described - total) << count;
        if (layout.inline_map && count < 31000) {
            EXPECT_GE(m.bits_past_end, 1u) << count << ": room to grow";
        }
        EXPECT_EQ(layout.inline_map, count <= 32032) << count;
    }
}

TEST(LongKey, EncodesLikeJetAndDecodesBack) {
    struct Case {
        std::int32_t v;
        bool asc;
        std::array<std::uint8_t, 5> bytes;
    };
    for (const Case& c :
         {Case{0, true, {0x7F, 0x80, 0, 0, 0}}, Case{1, true, {0x7F, 0x80, 0, 0, 1}},
          Case{-1, true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}}, Case{19, false, {0x80, 0x7F, 0xFF, 0xFF, 0xEC}},
          Case{std::int32_t(0x80000001), true, {0x7F, 0x00, 0, 0, 1}}}) {
        EXPECT_EQ(EncodeLongKey(c.v, c.asc), c.bytes) << c.v;
        EXPECT_EQ(DecodeLongKey(c.bytes), c.v);
    }
    const std::uint8_t null_part[5] = {0x00, 0, 0, 0, 0};
    EXPECT_FALSE(DecodeLongKey(null_part).has_value());
}

}  // namespace
}  // namespace jet
