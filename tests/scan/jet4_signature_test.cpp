#include "scan/scan_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> Jet4Header() {
    std::vector<unsigned char> header(kHeaderReadBytes, 0xCC);
    std::memcpy(header.data(), kJet4Signature, sizeof kJet4Signature);
    return header;
}

TEST(IsJet4Header, SizeLimitIsStrictAndTakenFromTheFileLength) {
    const std::vector<unsigned char> header = Jet4Header();
    EXPECT_FALSE(IsJet4Header(90112, header.data(), header.size()));
    EXPECT_TRUE(IsJet4Header(90113, header.data(), header.size()));
    EXPECT_TRUE(IsJet4Header(0x100000000ull, header.data(), header.size()));
    // A length whose low 32 bits are small but high bits set is still large.
    EXPECT_TRUE(IsJet4Header(0x100000010ull, header.data(), header.size()));
}

TEST(IsJet4Header, NeedsAFullReadOfTheHeader) {
    const std::vector<unsigned char> header = Jet4Header();
    EXPECT_FALSE(IsJet4Header(200000, header.data(), kHeaderReadBytes - 1));
    EXPECT_FALSE(IsJet4Header(200000, nullptr, kHeaderReadBytes));
}

TEST(IsJet4Header, ComparesTheFirst23BytesOnly) {
    const struct {
        const char* name;
        size_t offset;
        unsigned char value;
        bool matches;
    } cases[] = {
        {"byte 23 (high byte of the version) ignored", 23, 0x7F, true},
        {"byte 24 onwards ignored", 24, 0x00, true},
        {"Jet 3 (byte 20 = 0)", 20, 0x00, false},
        {"later format (byte 20 = 2)", 20, 0x02, false},
        {"version byte 21", 21, 0x01, false},
        {"version byte 22", 22, 0x01, false},
        {"leading byte 0", 0, 0x01, false},
        {"leading byte 1", 1, 0x00, false},
        {"text in lower case", 13, 'j', false},
        {"terminating zero", 19, ' ', false},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> header = Jet4Header();
        header[c.offset] = c.value;
        EXPECT_EQ(IsJet4Header(90113, header.data(), header.size()), c.matches) << c.name;
    }
}

}  // namespace
