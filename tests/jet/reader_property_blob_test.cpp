// Property blobs (LvProp) built by hand: a sound one read in full, and one damaged part at a
// time named instead of read on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jet/catalog/property_blob.h"
#include "jet/core/error.h"
#include "jet/table/column_type.h"

namespace jet {
namespace {

using Buf = std::vector<std::uint8_t>;

void Append(Buf& b, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void Append(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }

Buf Ucs2(const std::string& ascii) {
    Buf b;
    for (const char c : ascii) Append(b, std::uint8_t(c), 2);
    return b;
}
Buf Name(const std::string& ascii) {
    Buf b;
    Append(b, ascii.size() * 2, 2);
    Append(b, Ucs2(ascii));
    return b;
}
Buf Chunk(std::uint16_t type, const Buf& body) {
    Buf b;
    Append(b, 6 + body.size(), 4);
    Append(b, type, 2);
    Append(b, body);
    return b;
}
Buf Entry(std::uint8_t type, std::uint16_t name, const Buf& value) {
    Buf b;
    Append(b, 8 + value.size(), 2);
    b.push_back(0);  // DDL flag
    b.push_back(type);
    Append(b, name, 2);
    Append(b, value.size(), 2);
    Append(b, value);
    return b;
}
Buf Values(const std::string& name, const std::vector<Buf>& entries) {
    Buf b;
    Append(b, 6 + 2 * name.size(), 4);
    Append(b, Name(name));
    for (const Buf& e : entries) Append(b, e);
    return b;
}

constexpr auto kText = std::uint8_t(ColumnType::kText), kInteger = std::uint8_t(ColumnType::kInteger);

// "MR2\0", the names Caption and ColumnWidth, the object's caption "Hi" and column ID's width
// (an Integer in 4 bytes, as Access writes it). Chunks at 4 (names, 46 bytes), 50 (the object's,
// 24 bytes: its entry at 62) and 74 (the column's, 28 bytes: its entry at 90).
Buf SoundBlob() {
    Buf b = {'M', 'R', '2', 0};
    Append(b, Chunk(0x80, [] {
               Buf n = Name("Caption");
               Append(n, Name("ColumnWidth"));
               return n;
           }()));
    Append(b, Chunk(0x00, Values("", {Entry(kText, 0, Ucs2("Hi"))})));
    Append(b, Chunk(0x01, Values("ID", {Entry(kInteger, 1, {0x40, 0x06, 0, 0})})));
    return b;
}

TEST(PropertyBlob, ReadsNamesAndValues) {
    const Buf blob = SoundBlob();
    const PropertyBlob p = ReadPropertyBlob(blob);
    EXPECT_EQ(p.names, (std::vector<std::string>{"Caption", "ColumnWidth"}));
    ASSERT_EQ(p.maps.size(), 2u);
    EXPECT_EQ(p.maps[0].chunk_type, 0x00);
    EXPECT_EQ(p.maps[0].name, "");
    ASSERT_EQ(p.maps[0].values.size(), 1u);
    EXPECT_EQ(p.maps[0].values[0].name, 0);
    EXPECT_EQ(Buf(p.maps[0].values[0].value.begin(), p.maps[0].values[0].value.end()), Ucs2("Hi"));
    EXPECT_EQ(p.maps[1].name, "ID");
    ASSERT_EQ(p.maps[1].values.size(), 1u);
    EXPECT_EQ(p.maps[1].values[0].type, kInteger);
    EXPECT_EQ(p.maps[1].values[0].value.size(), 4u);
    EXPECT_TRUE(ReadPropertyBlob(Buf{'M', 'R', '2', 0}).names.empty());
}

TEST(PropertyBlob, DamageIsNamedNotReadOn) {
    const auto set = [](std::size_t at, std::uint64_t v, int width) {
        return [=](Buf& b) {
            for (int i = 0; i < width; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
        };
    };
    const struct {
        const char* name;
        std::function<void(Buf&)> damage;
        const char* says;
    } cases[] = {
        {"Jet 3's mark", set(0, 'K', 1), "does not start with MR2"},
        {"the object's chunk retyped as names", set(54, 0x0080, 2), "a second list of property names (byte 50 "},
        {"a chunk of unknown type", set(54, 0x8000, 2), "a chunk of unknown type 32768"},
        {"the column's chunk retyped as the object's", set(78, 0x0000, 2), "a second chunk of the object's own"},
        {"a chunk longer than the blob", set(74, 100, 4), "a chunk of 100 bytes in 28 bytes left"},
        {"a chunk of no length", set(50, 0, 4), "a chunk of 0 bytes in 52 bytes left"},
        {"a chunk cut off", [](Buf& b) { b.resize(76); }, "a chunk header runs past the blob"},
        {"values before the names",
         [](Buf& b) {
             Buf swapped(b.begin(), b.begin() + 4);
             swapped.insert(swapped.end(), b.begin() + 50, b.end());
             swapped.insert(swapped.end(), b.begin() + 4, b.begin() + 50);
             b = swapped;
         },
         "property values before the list of names"},
        {"a name of odd length", set(10, 13, 2), "a property name of 13 bytes is no UCS-2 text"},
        {"a name past its chunk", set(10, 60, 2), "a property name of 60 bytes runs past its chunk"},
        {"a name block too long", set(56, 8, 4), "a value chunk's name block of 8 bytes holds a name of 0 bytes"},
        {"a column's values without a name",
         [](Buf& b) {
             b.resize(74);
             Append(b, Chunk(0x01, Values("", {})));
         },
         "a column's values name no column"},
        {"an entry shorter than its header", set(62, 7, 2), "a property entry of 7 bytes in 12 bytes left"},
        {"an entry longer than its value",
         [](Buf& b) {
             b[62] = 13;
             b.insert(b.begin() + 74, 0);  // the entry's extra byte, in its chunk
             b[50] = 25;
         },
         "a property entry of 13 bytes holds a value of 4"},
        {"an entry naming no property", set(66, 5, 2), "a property entry names property 5 of 2"},
        {"a value of no type", set(65, 0x00, 1), "property Caption holds 4 bytes, no type 0x00 value"},
        {"text of odd length",
         [](Buf& b) {
             b.erase(b.begin() + 73);
             b[62] = 11;
             b[68] = 3;
             b[50] = 23;
         },
         "property Caption holds 3 bytes, no Text value"},
        {"an Integer of 3 bytes",
         [](Buf& b) {
             b.pop_back();
             b[90] = 11;
             b[96] = 3;
             b[74] = 27;
         },
         "property ColumnWidth holds 3 bytes, no Integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buf blob = SoundBlob();
        c.damage(blob);
        try {
            ReadPropertyBlob(blob);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace jet
