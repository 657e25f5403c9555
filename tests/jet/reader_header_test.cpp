// Header page: format recognition, password check, RC4 and the header mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jet/core/error.h"
#include "jet/core/header.h"
#include "jet/core/rc4.h"
#include "memory_file.h"

namespace jet {
namespace {

using testing::PutLe;

// UTF-8 text whatever the narrow execution character set.
std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::vector<std::uint8_t> HeaderPage(const char* engine, std::uint8_t version) {
    std::vector<std::uint8_t> p(kPageSize, 0);
    p[1] = 0x01;
    std::memcpy(p.data() + 4, engine, std::strlen(engine));
    p[0x14] = version;
    return p;
}

// A Jet 4 page 0 as Jet writes it: fields masked, the password XORed with the date mask.
std::vector<std::uint8_t> Jet4Header(const std::u16string& password, double date, std::uint32_t key = 0) {
    auto p = HeaderPage("Standard Jet DB", 1);
    std::uint64_t bits;
    std::memcpy(&bits, &date, 8);
    PutLe(p, header_layout::kCreationDate, bits, 8);
    PutLe(p, header_layout::kEncodingKey, key, 4);
    PutLe(p, header_layout::kCodePage, 1252, 2);
    const std::uint32_t m = std::uint32_t(std::int32_t(date));
    for (std::size_t i = 0; i < 40; ++i) {
        const std::uint8_t c = i / 2 < password.size() ? std::uint8_t(password[i / 2] >> (8 * (i % 2))) : 0;
        p[header_layout::kPassword + i] = c ^ std::uint8_t(m >> (8 * (i % 4)));
    }
    for (std::size_t i = 0; i < header_layout::kMaskLen; ++i) p[header_layout::kMaskStart + i] ^= kHeaderMask[i];
    return p;
}

TEST(HeaderFormat, RecognisesEachKindByName) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        FileFormat format;
        ErrorCode code;
    };
    const Case cases[] = {
        {HeaderPage("Standard Jet DB", 0), FileFormat::kJet3, ErrorCode::kJet3},
        {HeaderPage("Standard ACE DB", 2), FileFormat::kAce, ErrorCode::kAce},
        {HeaderPage("Standard ACE DB", 5), FileFormat::kAce, ErrorCode::kAce},
        {HeaderPage("Standard Jet DB", 3), FileFormat::kAce, ErrorCode::kAce},  // ACE version byte, Jet name
        {HeaderPage("MSISAM Database", 1), FileFormat::kMsisam, ErrorCode::kMsisam},
        {HeaderPage("Standard Jet DB", 7), FileFormat::kJetUnknownVersion, ErrorCode::kUnknownVersion},
        {HeaderPage("Something else", 1), FileFormat::kNotJet, ErrorCode::kNotJet},
        {{'J', 'A', 'V', 'I'}, FileFormat::kNotJet, ErrorCode::kNotJet},
        {{}, FileFormat::kNotJet, ErrorCode::kNotJet},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectFormat(c.bytes), c.format) << FormatName(c.format);
        try {
            ParseHeader(c.bytes);
            ADD_FAILURE() << "accepted " << FormatName(c.format);
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(FormatName(c.format)), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(DetectFormat(Jet4Header(u"", 40000.5)), FileFormat::kJet4);
}

TEST(HeaderFields, UnmaskedValues) {
    const auto p = Jet4Header(u"", 42850.48, 0x12345678);
    const HeaderInfo h = ParseHeader(p);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.code_page, 1252);
    EXPECT_EQ(h.encoding_key, 0x12345678u);
    EXPECT_TRUE(h.encrypted());
    EXPECT_DOUBLE_EQ(h.creation_date, 42850.48);
    EXPECT_FALSE(h.has_password);
}

TEST(HeaderPassword, OnlyTheSamePasswordOpens) {
    const auto with = Jet4Header(u"Secret密码", 42850.48);
    EXPECT_TRUE(ParseHeader(with).has_password);
    EXPECT_TRUE(PasswordMatches(with, Utf8(u8"Secret密码")));
    for (const char8_t* wrong : {u8"", u8"secret密码", u8"Secret", u8"Secret密码x", u8"Secret密码Secret密码Secret密码"})
        EXPECT_FALSE(PasswordMatches(with, Utf8(wrong))) << Utf8(wrong);

    const auto without = Jet4Header(u"", 42850.48);
    EXPECT_TRUE(PasswordMatches(without, ""));
    EXPECT_FALSE(PasswordMatches(without, "x"));

    // A 20-character password fills the field with no terminator.
    const auto full = Jet4Header(u"abcdefghijklmnopqrst", -3.5);
    EXPECT_TRUE(PasswordMatches(full, "abcdefghijklmnopqrst"));
    EXPECT_FALSE(PasswordMatches(full, "abcdefghijklmnopqrs"));

    try {
        CheckPassword(with, "guess");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kBadPassword);
        EXPECT_EQ(std::string(e.what()).find("Secret"), std::string::npos) << "message reveals the password";
    }
}

TEST(Rc4, KnownVectorAndHeaderMask) {
    std::vector<std::uint8_t> data = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
    const std::uint8_t key[] = {'K', 'e', 'y'};
    Rc4Apply(key, data);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));

    std::vector<std::uint8_t> stream(128, 0);
    const std::uint8_t mask_key[] = {0xC7, 0xDA, 0x39, 0x6B};
    Rc4Apply(mask_key, stream);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), kHeaderMask.begin()));

    // Page keys differ by page number, and applying twice restores the page.
    std::vector<std::uint8_t> a(64, 0x55), b(64, 0x55);
    Rc4ApplyPage(0xA1B2C3D4, 5, a);
    Rc4ApplyPage(0xA1B2C3D4, 6, b);
    EXPECT_NE(a, b);
    Rc4ApplyPage(0xA1B2C3D4, 5, a);
    EXPECT_EQ(a, std::vector<std::uint8_t>(64, 0x55));
}

}  // namespace
}  // namespace jet
