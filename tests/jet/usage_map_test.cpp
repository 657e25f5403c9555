/*
 * Decodes hand-built usage map rows and compares the page numbers, type and capacity that come
 * out. Inline rows carry their bitmap themselves, while reference rows point at bitmap pages that
 * DecodeUsageMap reads through the FakePages fetcher. Rows of unknown type, cut short or with bad
 * pointers must throw Error.
 */
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "jet/core/error.h"
#include "jet/usage/usage_map.h"

namespace jet {
namespace {

using testing::Buffer;
using testing::FakePages;
using testing::PutLe;

Buffer InlineMap(std::uint32_t start, std::size_t row_len, std::initializer_list<std::uint32_t> bits) {
    Buffer row(row_len, 0);
    row[0] = usage_layout::kInline;
    PutLe(row, 1, start, 4);
    // Bits run from the lowest of each byte: bit 9 sets 0x02 in row[6]. Nothing checks bounds, so
    // row_len must exceed 5 + b / 8.
    for (std::uint32_t b : bits) row[5 + b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    return row;
}

TEST(UsageMap, InlineBitsCountFromTheStartPage) {
    const FakePages none;
    const UsageMap m = DecodeUsageMap(InlineMap(8, 69, {0, 3, 9, 200}), 6, 100, none.Fetch());
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.start_page, 8u);
    EXPECT_EQ(m.pages, (std::vector<std::uint32_t>{8, 11, 17}));
    EXPECT_EQ(m.bits_past_end, 1u);  // page 208 is beyond the 100-page file
    // The 69-byte row less its 5-byte header leaves 64 bitmap bytes, one bit per page.
    EXPECT_EQ(m.capacity_end, 8u + 64 * 8);
    EXPECT_TRUE(UsageMapHas(m, 11));
    EXPECT_FALSE(UsageMapHas(m, 12));
}

TEST(UsageMap, GrownInlineRowsCoverMorePages) {
    const FakePages none;
    // Bit 799 is the top bit of the last byte, row[104], so a bitmap read one byte short would
    // lose it.
    const UsageMap m = DecodeUsageMap(InlineMap(0, 105, {799}), 6, 1000, none.Fetch());
    EXPECT_EQ(m.pages, (std::vector<std::uint32_t>{799}));
    EXPECT_EQ(m.capacity_end, 800u);
}

TEST(UsageMap, ReferenceMapReadsItsBitmapPages) {
    FakePages f;
    f.count = 70000;
    Buffer bitmap(4096, 0);
    bitmap[0] = usage_layout::kBitmapPageType;
    bitmap[1] = 1;
    bitmap[4] = 0x05;  // pages i*32736 + 0 and + 2
    f.pages[40] = bitmap;
    f.pages[41] = bitmap;
    Buffer row(69, 0);
    row[0] = usage_layout::kReference;
    PutLe(row, 1, 40, 4);  // pages 0..32735
    // The second pointer stays zero: it adds no pages, yet its range still counts, so this one
    // starts at 2 * 32736 = 65472.
    PutLe(row, 9, 41, 4);  // third pointer: pages 65472..
    const UsageMap m = DecodeUsageMap(row, 6, f.count, f.Fetch());
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.pages, (std::vector<std::uint32_t>{0, 2, 65472, 65474}));
    EXPECT_EQ(m.bitmap_pages, (std::vector<std::uint32_t>{40, 41}));
    // After the type byte, 68 bytes hold 17 pointers, and capacity counts the zero ones too.
    EXPECT_EQ(m.capacity_end, 17u * 32736);
}

TEST(UsageMap, DamagedMapsAreRefused) {
    FakePages f;
    f.count = 100;
    Buffer data_page(4096, 0);
    data_page[0] = 0x01;
    // Page 50 lies inside the 100-page file, so only its content can get the pointer refused.
    f.pages[50] = data_page;
    auto reference_to = [](std::uint32_t page) {
        Buffer row(69, 0);
        row[0] = usage_layout::kReference;
        PutLe(row, 1, page, 4);
        return row;
    };
    Buffer twice = reference_to(50);
    PutLe(twice, 5, 50, 4);
    struct Case {
        const char* name;
        Buffer row;
    } cases[] = {
        {"unknown type", Buffer{0x07, 0, 0, 0, 0, 0xFF}},          {"empty row", Buffer{}},
        {"inline row without its start page", Buffer{0x00, 1, 2}}, {"pointer to a data page", reference_to(50)},
        {"pointer outside the file", reference_to(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(DecodeUsageMap(c.row, 6, f.count, f.Fetch()), Error);
    }
}

}  // namespace
}  // namespace jet
