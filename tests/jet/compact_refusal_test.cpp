// Every way a compaction can be refused or fail, a wrong copy included: the error's code and
// description, the source byte-identical afterwards, and nothing left where the destination
// would be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compact_fixture.h"
#include "damage_fixture.h"
#include "index_fixture.h"
#include "judgement_fixture.h"
#include "repair_fixture.h"
#include "text_key_fixture.h"
#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_ops.h"
#include "jet/compact/page_sink.h"
#include "jet/compact/rebuild.h"
#include "jet/compact/verify.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using testing::FileBytes;
using testing::FilesIn;
using ::testing::HasSubstr;
using testing::ReadAll;
using testing::TempDir;
namespace fs = std::filesystem;

struct Scenario {
    const TempDir& dir;
    std::string src;
    std::string dst;
    std::string password;
    int held_fd = -1;  // a writer's lock on the source, released after the run
};

struct Refusal {
    const char* name;
    std::function<void(Scenario&)> prepare;
    ErrorCode code;
    const char* text;
};

std::function<void(Scenario&)> FromCorpus(const char* file, const char* password = "") {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        s.password = password;
    };
}

// The first long value of `table` kept out of line as `storage` (long_value_layout): where its
// 12-byte header lies in the file, the header, and where its first LVAL row's slot lies.
struct StoredLongValue {
    std::uint64_t header_at = 0;
    LongValueHeader header;
    std::uint64_t slot_at = 0;
    std::size_t first_row_len = 0;
};
StoredLongValue FindLongValue(const std::string& path, const std::string& table, std::uint8_t storage) {
    StoredLongValue found;
    const auto db = Database::Open(path);
    const TableDef& def = db->table(table);
    db->ForEachRow(def, [&](const RowRef& r) {
        const auto fields = SplitRow(r.bytes, def, r.location.page);
        for (std::size_t i = 0; i < def.columns.size() && found.header_at == 0; ++i) {
            if (!def.columns[i].long_value() || fields[i].data.size() < long_value_layout::kHeaderLen) continue;
            const LongValueHeader h = ParseLongValueHeader(fields[i].data, r.location.page);
            if (h.storage != storage) continue;
            found.header_at =
                std::uint64_t(r.location.page) * kPageSize + std::uint64_t(fields[i].data.data() - r.holder->data());
            found.header = h;
            found.slot_at = std::uint64_t(h.first.page) * kPageSize + data_layout::kSlots + 2u * h.first.row;
            found.first_row_len = ReadSlots(*db->page(h.first.page), h.first.page).at(h.first.row).length;
        }
    });
    EXPECT_NE(found.header_at, 0u) << "no such long value in " << table;
    return found;
}

// A corpus file whose first `storage` long value in `table` is made to declare another length.
std::function<void(Scenario&)> LongValueDeclaring(const char* file, const char* table, std::uint8_t storage,
                                                  std::function<std::uint32_t(const StoredLongValue&)> length) {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        const StoredLongValue v = FindLongValue(s.src, table, storage);
        auto bytes = ReadAll(s.src);
        const std::uint32_t word = length(v) | (std::uint32_t(storage) << 24);
        for (int i = 0; i < 4; ++i) bytes[v.header_at + i] = std::uint8_t(word >> (8 * i));
        testing::WriteAll(s.src, bytes);
    };
}

// A corpus file with bytes of one column's 25-byte definition changed (`at` within it).
std::function<void(Scenario&)> ColumnDefinitionChanged(const char* file, const char* table, const char* column,
                                                       std::size_t at, std::vector<std::uint8_t> to) {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        std::uint64_t offset = 0;
        {
            const auto db = Database::Open(s.src);
            const TableDef& def = db->table(table);
            const std::size_t in_def = def.find_column(column)->def_offset + at;
            ASSERT_LT(in_def + to.size(), kPageSize) << "the definition lies on the first TDEF page";
            offset = std::uint64_t(def.page) * kPageSize + in_def;
        }
        auto bytes = ReadAll(s.src);
        std::copy(to.begin(), to.end(), bytes.begin() + std::ptrdiff_t(offset));
        testing::WriteAll(s.src, bytes);
    };
}

// A corpus file with one byte of the catalog's definition changed: the first `from` of the
// UCS-2 name `name` becomes `to`.
std::function<void(Scenario&)> CatalogColumnRenamed(const char* file, const std::u16string& name, char from, char to) {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        auto bytes = ReadAll(s.src);
        const std::string page(bytes.begin() + kCatalogPage * kPageSize,
                               bytes.begin() + (kCatalogPage + 1) * kPageSize);
        const std::string ucs2(reinterpret_cast<const char*>(name.data()), name.size() * 2);
        const std::size_t at = page.find(ucs2);
        ASSERT_NE(at, std::string::npos);
        const std::size_t letter = std::u16string_view(name).find(char16_t(from));
        bytes[kCatalogPage * kPageSize + at + 2 * letter] = std::uint8_t(to);
        testing::WriteAll(s.src, bytes);
    };
}

// A corpus file whose catalog's column `column` is flagged fixed, placed after the fixed
// columns (Name, variable in every catalog, then reads as a fixed text the rows do not hold).
std::function<void(Scenario&)> CatalogColumnMadeFixed(const char* file, const char* column) {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        std::size_t at = 0;
        std::uint16_t after = 0;
        {
            const auto db = Database::Open(s.src);
            const TableDef& catalog = db->table_at(kCatalogPage);
            at = catalog.find_column(column)->def_offset;
            for (const Column& c : catalog.columns)
                if (c.fixed()) after = std::max<std::uint16_t>(after, std::uint16_t(c.fixed_offset + c.length));
        }
        ASSERT_LT(at, kPageSize);
        auto bytes = ReadAll(s.src);
        bytes[kCatalogPage * kPageSize + at + tdef_layout::kColFlags] |= column_flags::kFixed;
        bytes[kCatalogPage * kPageSize + at + tdef_layout::kColFixedOff] = std::uint8_t(after);
        bytes[kCatalogPage * kPageSize + at + tdef_layout::kColFixedOff + 1] = std::uint8_t(after >> 8);
        testing::WriteAll(s.src, bytes);
    };
}

// A corpus file in which the catalog row of its first user table has an entry of its variable
// offset table, read by no column (both columns around it are null), put out of order.
void CatalogRowOffsetOutOfOrder(Scenario& s) {
    s.src = CopyFromCorpus("real/jackcess__indexTestV2000.mdb", s.dir);
    std::uint64_t entry_at = 0;
    std::uint16_t eod = 0;
    {
        const auto db = Database::Open(s.src);
        const TableDef& catalog = db->table_at(kCatalogPage);
        const RowRef r = db->ResolveRow(db->tables(false).at(0)->row);
        const auto fields = SplitRow(r.bytes, catalog, r.location.page);
        std::vector<bool> null_slot(catalog.num_var_cols, false);
        for (std::size_t i = 0; i < catalog.columns.size(); ++i)
            if (!catalog.columns[i].fixed() && !fields[i].present) null_slot.at(catalog.columns[i].var_index) = true;
        const Bytes row = r.bytes;
        const std::size_t var_table = row.size() - (U16(row, 0) + 7) / 8 - 2;
        const std::size_t nvar = U16(row, var_table);
        const auto entry = [&](std::size_t i) { return var_table - 2 - 2 * i; };
        eod = U16(row, entry(nvar));
        for (std::size_t i = 1; i + 1 < nvar && entry_at == 0; ++i)
            if (null_slot[i - 1] && null_slot[i] && U16(row, entry(i + 1)) < eod)
                entry_at = std::uint64_t(r.location.page) * kPageSize + std::uint64_t(row.data() - r.holder->data()) +
                           entry(i);
        ASSERT_NE(entry_at, 0u) << "no entry between two null columns";
    }
    auto bytes = ReadAll(s.src);
    bytes[entry_at] = std::uint8_t(eod);
    bytes[entry_at + 1] = std::uint8_t(eod >> 8);
    testing::WriteAll(s.src, bytes);
}

// A corpus file in which the catalog row of table `name` (empty, so that no rows are lost) is
// given another object type: its Id, a page number, stays in the catalog while the copy gives
// that page to another table.
std::function<void(Scenario&)> CatalogRowRetyped(const char* file, const char* name, std::int16_t type) {
    return [=](Scenario& s) {
        s.src = CopyFromCorpus(file, s.dir);
        std::uint64_t type_at = 0;
        {
            const auto db = Database::Open(s.src);
            const TableDef& catalog = db->table_at(kCatalogPage);
            const CatalogObject* object = nullptr;
            for (const CatalogObject& o : db->objects())
                if (o.name == name) object = &o;
            ASSERT_NE(object, nullptr) << name;
            const RowRef r = db->ResolveRow(object->row);
            const RowField field = SplitRow(r.bytes, catalog, r.location.page)
                                       .at(std::size_t(catalog.find_column("Type") - catalog.columns.data()));
            type_at = std::uint64_t(r.location.page) * kPageSize + std::uint64_t(field.data.data() - r.holder->data());
        }
        auto bytes = ReadAll(s.src);
        bytes[type_at] = std::uint8_t(type);
        bytes[type_at + 1] = std::uint8_t(std::uint16_t(type) >> 8);
        testing::WriteAll(s.src, bytes);
    };
}

const Refusal kRefusals[] = {
    // Catalog damage once copied through as it was.
    {"CatalogRowOfATableRetyped", CatalogRowRetyped("real/access_parser__test.mdb", "MSysQueries", -2),
     ErrorCode::kCorrupt, "a page number, which only a table has"},
    {"CatalogColumnRenamed", CatalogColumnRenamed("real/northwind-gl__Northwind.mdb", u"LvProp", 'v', 'w'),
     ErrorCode::kCorrupt, "the system catalog has no column LvProp"},
    {"CatalogColumnMadeFixed", CatalogColumnMadeFixed("real/northwind-gl__Northwind.mdb", "Name"), ErrorCode::kCorrupt,
     "fixed column \"Name\" runs past its row"},
    {"CatalogRowOffsetOutOfOrder", CatalogRowOffsetOutOfOrder, ErrorCode::kCorrupt,
     "row variable offsets out of order"},
    // Each was once compacted and then blamed on the copy.
    {"CatalogIdMadeAnAutoNumber",
     ColumnDefinitionChanged("real/northwind-gl__Northwind.mdb", "MSysObjects", "Id", tdef_layout::kColFlags,
                             {column_flags::kFixed | column_flags::kAutoLong}),
     ErrorCode::kCorrupt, "the system catalog's column Id is an AutoNumber"},
    {"ColumnOfUnknownType",
     ColumnDefinitionChanged("real/northwind-gl__Northwind.mdb", "Orders", "EmployeeID", tdef_layout::kColType, {0xAA}),
     ErrorCode::kCorrupt, "column \"EmployeeID\" has an unknown type"},
    {"LongColumnMadeAGuid",
     ColumnDefinitionChanged("real/northwind-gl__Northwind.mdb", "Orders", "EmployeeID", tdef_layout::kColType, {0x0F}),
     ErrorCode::kCorrupt, "column \"EmployeeID\" is a Replication ID of 4 bytes"},
    {"FixedColumnsOverlapping",
     ColumnDefinitionChanged("real/northwind-gl__Northwind.mdb", "Orders", "EmployeeID", tdef_layout::kColFixedOff,
                             {0, 0}),
     ErrorCode::kCorrupt, "overlap in the row"},
    {"LongValueRowHoldsMoreThanDeclared",
     LongValueDeclaring("generated/g01_tiny_v2000.mdb.gz", "Customers", long_value_layout::kSingleRow,
                        [](const StoredLongValue& v) { return v.header.length - 1; }),
     ErrorCode::kCorrupt, "bytes in a row of"},
    {"LongValueChainGoesOnPastItsLength",
     LongValueDeclaring("real/mvocp-bbs__data.mdb", "forum", long_value_layout::kChain,
                        [](const StoredLongValue& v) { return std::uint32_t(v.first_row_len - 4); }),
     ErrorCode::kCorrupt, "long value chain goes on past its"},
    {"LongValueChainPartHoldsMoreThanDeclared",
     LongValueDeclaring("real/mvocp-bbs__data.mdb", "forum", long_value_layout::kChain,
                        [](const StoredLongValue& v) { return std::uint32_t(v.first_row_len - 4 + 10); }),
     ErrorCode::kCorrupt, "long value chain holds more than its"},
    {"LongValueChainEndsBeforeItsLength",
     LongValueDeclaring("real/mvocp-bbs__data.mdb", "forum", long_value_layout::kChain,
                        [](const StoredLongValue& v) { return v.header.length + 1; }),
     ErrorCode::kCorrupt, "long value chain ends after"},
    {"LongValueRowShiftedBySixteenBytes",
     [](Scenario& s) {
         s.src = CopyFromCorpus("generated/g01_tiny_v2000.mdb.gz", s.dir);
         const StoredLongValue v = FindLongValue(s.src, "Customers", long_value_layout::kSingleRow);
         auto bytes = ReadAll(s.src);
         // The row starts 16 bytes early and so holds 16 bytes more than its value.
         const std::uint16_t slot = std::uint16_t(bytes[v.slot_at] | bytes[v.slot_at + 1] << 8) - 16;
         bytes[v.slot_at] = std::uint8_t(slot);
         bytes[v.slot_at + 1] = std::uint8_t(slot >> 8);
         testing::WriteAll(s.src, bytes);
     },
     ErrorCode::kCorrupt, "bytes in a row of"},
    // Damage the check once missed: a row read on over the bytes of a deleted one and a property
    // blob that lists its names twice were copied as they were; an Id that cannot be renumbered
    // was refused by the rebuild alone.
    {"RowsOverlapping",
     [](Scenario& s) {
         s.src = CopyFromCorpus("generated/g02_alltypes_v2003.mdb.gz", s.dir);
         testing::MoveADeletedSlotPastTheRowBefore(s.src, "Orders");
     },
     ErrorCode::kCorrupt, "the rows overlap"},
    {"ObjectIdOfThreeBytes",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", s.dir);
         testing::ShortenAVariableLong(s.src, "MSysNavPaneGroupToObjects", "ObjectID");
     },
     ErrorCode::kCorrupt, "\"ObjectID\" (Long Integer) holds 3 bytes"},
    {"PropertyChunkRetyped",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", s.dir);
         testing::RetypeAPropertyChunk(s.src, "Customers");
     },
     ErrorCode::kCorrupt, "the properties of table 'Customers'"},
    {"Jet3", FromCorpus("negative/jackcess__testV1997.mdb"), ErrorCode::kJet3, "不是 Jet 4 数据库"},
    {"Ace", FromCorpus("negative/jackcess__empty2007.accdb"), ErrorCode::kAce, "不是 Jet 4 数据库"},
    {"AceNamedMdb", FromCorpus("negative/javastudio-aspcms__data.mdb"), ErrorCode::kAce, "不是 Jet 4 数据库"},
    {"Msisam", FromCorpus("negative/jackcessencrypt__money2001.mny"), ErrorCode::kMsisam, "不是 Jet 4 数据库"},
    {"NotADatabase", FromCorpus("negative/sv08-config__data.mdb"), ErrorCode::kNotJet, "不是 Jet 4 数据库"},
    {"Empty", [](Scenario& s) { testing::WriteAll(s.src = s.dir / "empty.mdb", {}); }, ErrorCode::kNotJet,
     "不是 Jet 4 数据库"},
    {"WrongPassword", FromCorpus("real/mdb-reader__V2000_with-password.mdb", "wrong"), ErrorCode::kBadPassword,
     "不是有效的密码"},
    {"MissingPassword", FromCorpus("real/mdb-reader__V2000_with-password.mdb"), ErrorCode::kBadPassword,
     "不是有效的密码"},
    {"SourceMissing", [](Scenario& s) { s.src = s.dir / "gone.mdb"; }, compact_code::kSourceMissing, "源数据库不存在"},
    {"SourceHeldByWriter",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.held_fd = ::open(s.src.c_str(), O_RDWR);
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         ASSERT_EQ(::fcntl(s.held_fd, F_OFD_SETLK, &lock), 0);
     },
     compact_code::kSourceLocked, "源数据库正被其他程序以写方式打开"},
    {"DamageTheReaderFinds", FromCorpus("negative/derived/derived-zeroed-page2__jackcess__test2V2000.mdb"),
     ErrorCode::kCorrupt, "源数据库已损坏"},
    {"DamageTheCheckFinds", FromCorpus("negative/derived/derived-truncated__jackcess__testV2000.mdb"),
     ErrorCode::kCorrupt, "源数据库已损坏"},
    {"LostRows", FromCorpus("negative/derived/derived-random-page__mvocp-bbs__data.mdb"), ErrorCode::kCorrupt,
     "forumconfig"},
    {"UniqueTextChangedInItsRow",
     [](Scenario& s) {
         s.src = CopyFromCorpus(testing::kUniqueTextFile, s.dir);
         testing::ChangeUniqueTextInItsRow(s.src);
     },
     ErrorCode::kCorrupt, "does not match the row's values"},
    {"OneKeyTwiceInAUniqueIndex",
     [](Scenario& s) {
         s.src = CopyFromCorpus(testing::kUniqueTextFile, s.dir);
         testing::StoreOneUniqueKeyTwice(s.src);
     },
     ErrorCode::kCorrupt, "is unique, but"},
    {"DestinationExists",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         testing::WriteAll(s.dst, {'k', 'e', 'e', 'p'});
     },
     ErrorCode::kExists, "目标文件已存在"},
    {"DestinationFolderMissing",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.dst = s.dir / "no-such-folder/out.mdb";
     },
     compact_code::kFolderMissing, "目标文件夹不存在"},
    {"DestinationFolderNotWritable",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         if (::geteuid() == 0) {
             s.dst = "/proc/qv-compact-out.mdb";  // root may write anywhere else
         } else {
             fs::create_directory(s.dir / "locked");
             fs::permissions(s.dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             s.dst = s.dir / "locked/out.mdb";
         }
     },
     compact_code::kFolderNotWritable, "目标文件夹不可写"},
    {"DestinationEmpty",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.dst = "";
     },
     compact_code::kDestinationUnusable, "no destination was given"},
    {"DestinationNamesAFolder",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.dst = s.dir / "new/";
     },
     compact_code::kDestinationUnusable, "names a folder"},
    {"DestinationNameTooLong",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.dst = s.dir / (std::string(252, 'n') + ".mdb");
     },
     compact_code::kDestinationUnusable, "the file name is 256 bytes long"},
    {"DestinationPathTooLong",
     [](Scenario& s) {
         s.src = CopyFromCorpus("real/jackcess__empty.mdb", s.dir);
         s.dst = s.dir.path().string();
         while (s.dst.size() < 4200) s.dst += "/" + std::string(200, 'd');
         s.dst += "/out.mdb";
     },
     compact_code::kDestinationUnusable, "longer than the system allows"},
};

class CompactRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CompactRefusal, FailsWithItsCodeAndLeavesEverythingAsItWas) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    Scenario s{dir, "", dir / "out.mdb", ""};
    GetParam().prepare(s);
    const bool src_exists = fs::exists(s.src);
    const FileBytes src_before = src_exists ? ReadAll(s.src) : FileBytes{};
    std::error_code ec;  // names too long to look at count as missing
    const bool dst_existed = fs::exists(s.dst, ec);
    const FileBytes dst_before = dst_existed ? ReadAll(s.dst) : FileBytes{};
    const fs::path dst_folder = fs::path(s.dst).parent_path();
    // Only our own folders hold still enough to compare listings (not /proc).
    const bool ours = dst_folder.string().rfind(dir.path().string(), 0) == 0 && fs::is_directory(dst_folder, ec);
    const auto folder_before = ours ? FilesIn(dst_folder) : std::vector<std::string>{};

    try {
        CompactDatabase(s.src, s.dst, s.password);
        ADD_FAILURE() << "compaction succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.what();
        EXPECT_THAT(e.what(), HasSubstr(GetParam().text));
    }
    if (s.held_fd >= 0) ::close(s.held_fd);
    // A refusal of the source itself is the check's judgement too.
    if (testing::VerdictOfRefusal(GetParam().code) != testing::Judgement::kOther) {
        testing::ExpectCheckAndCompactionAgree(s.src, s.password);
        testing::ExpectRepairKeepsItsPromises(s.src, s.password);
    }

    EXPECT_EQ(fs::exists(s.src), src_exists);
    if (src_exists) {
        EXPECT_TRUE(ReadAll(s.src) == src_before) << "the source changed";
    }
    EXPECT_EQ(fs::exists(s.dst, ec), dst_existed);
    if (dst_existed) {
        EXPECT_TRUE(ReadAll(s.dst) == dst_before) << "the existing destination changed";
    }
    if (ours) {
        EXPECT_EQ(FilesIn(dst_folder), folder_before) << "a file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(All, CompactRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Stand-ins for the rebuild that go wrong in different ways: none may become a result.
void CopyPages(const Database& db, PageSink& out, std::uint32_t count, std::uint32_t flip_page = 0,
               std::size_t flip_offset = 0) {
    for (std::uint32_t n = 0; n < count; ++n) {
        PageData page = *db.page(n);
        if (flip_page && n == flip_page) page[flip_offset] ^= 0x5A;
        out.write_page(n, page);
    }
}

struct WrongRebuild {
    const char* name;
    RebuildFunction rebuild;
    ErrorCode code;
    const char* text;
};

const WrongRebuild kWrongRebuilds[] = {
    {"ChangesARow",
     [](const Database& db, PageSink& out) {
         std::uint32_t page = 0;
         std::size_t offset = 0;
         db.ForEachRow(db.table("Shippers"), [&](const RowRef& r) {
             if (page) return;
             page = r.location.page;
             offset = std::size_t(r.bytes.data() - r.holder->data()) + 3;  // inside ShipperID
         });
         CopyPages(db, out, db.page_count(), page, offset);
         out.finish();
     },
     compact_code::kCopyDiffers, "压缩后的副本与源数据库不一致"},
    // A row far enough into a large table to be digested by the comparison's workers; the
    // column is in no index, so only the rows' digests tell.
    {"ChangesARowOfALargeTable",
     [](const Database& db, PageSink& out) {
         const TableDef& def = db.table("Order Details");
         const Column* price = nullptr;
         for (const Column& c : def.columns)
             if (c.name == "UnitPrice") price = &c;
         ASSERT_NE(price, nullptr);
         std::size_t n = 0;
         std::uint32_t page = 0;
         std::size_t offset = 0;
         db.ForEachRow(def, [&](const RowRef& r) {
             if (n++ != 1000) return;
             page = r.location.page;
             offset = std::size_t(r.bytes.data() - r.holder->data()) + 2 + price->fixed_offset;
         });
         CopyPages(db, out, db.page_count(), page, offset);
         out.finish();
     },
     compact_code::kCopyDiffers, "table Order Details: the rows differ"},
    // Each of two rows keeps one entry, under the other's key: the source's check binds that
    // index to its rows, so the comparison leaves it to the copy's check, which does not.
    {"GivesTwoRowsEachOthersIndexKeys",
     [](const Database& db, PageSink& out) {
         const std::uint32_t root = db.table("Shippers").real_indexes.at(0).root_page;
         for (std::uint32_t n = 0; n < db.page_count(); ++n) {
             PageData page = *db.page(n);
             if (n == root) testing::SwapFirstTwoRowPointers(page);
             out.write_page(n, page);
         }
         out.finish();
     },
     compact_code::kCopyDiffers, "table Shippers, index 0: the entries do not point at the same rows"},
    {"WritesOnlyTheHeader",
     [](const Database& db, PageSink& out) {
         CopyPages(db, out, 1);
         out.finish();
     },
     compact_code::kCheckFailed, "压缩后的副本未通过结构检查"},
    {"FailsHalfway",
     [](const Database& db, PageSink& out) {
         CopyPages(db, out, db.page_count() / 2);
         throw Error(ErrorCode::kUnsupported, "stopped halfway");
     },
     ErrorCode::kUnsupported, "stopped halfway"},
};

class CompactWrongRebuild : public ::testing::TestWithParam<WrongRebuild> {};

TEST_P(CompactWrongRebuild, NeverBecomesAResult) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const FileBytes before = ReadAll(src);
    try {
        CompactDatabase(src, dir / "out.mdb", "", GetParam().rebuild);
        ADD_FAILURE() << "a wrong copy was reported as a result";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.what();
        EXPECT_THAT(e.what(), HasSubstr(GetParam().text));
    }
    EXPECT_TRUE(ReadAll(src) == before) << "the source changed";
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"northwind-gl__Northwind.mdb"});
}

INSTANTIATE_TEST_SUITE_P(All, CompactWrongRebuild, ::testing::ValuesIn(kWrongRebuilds),
                         [](const auto& info) { return std::string(info.param.name); });

// A source changed on disk while it is copied (by a writer that takes no lock, or a rename
// over it) is refused, whether or not the verification happens to notice the change.
struct SourceChange {
    const char* name;
    void (*change)(const std::string& src, std::uint64_t row_offset);
    const char* text;
};

const SourceChange kSourceChanges[] = {
    {"ReplacedByRename",
     [](const std::string& src, std::uint64_t) {
         fs::copy_file(src, src + ".new");  // the same bytes, another file
         fs::rename(src + ".new", src);
     },
     "its name now belongs to another file"},
    {"Truncated", [](const std::string& src, std::uint64_t) { fs::resize_file(src, fs::file_size(src) / 2); },
     "its size went from"},
    {"RowOverwrittenInPlace",
     [](const std::string& src, std::uint64_t row_offset) {
         const int fd = ::open(src.c_str(), O_WRONLY);
         const char byte = 0x5A;
         EXPECT_EQ(::pwrite(fd, &byte, 1, off_t(row_offset)), 1);
         ::close(fd);
     },
     "it was written to"},
    {"RewrittenWithTheSameBytes",
     [](const std::string& src, std::uint64_t) {
         const FileBytes bytes = ReadAll(src);
         const int fd = ::open(src.c_str(), O_WRONLY);
         EXPECT_EQ(::pwrite(fd, bytes.data(), kPageSize, kPageSize), ssize_t(kPageSize));
         ::close(fd);
     },
     "it was written to"},
};

class CompactSourceChange : public ::testing::TestWithParam<SourceChange> {};

TEST_P(CompactSourceChange, IsRefusedAndLeavesNoResult) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    std::uint64_t row_offset = 0;  // a byte of Shippers' first row
    {
        const auto db = Database::Open(src);
        db->ForEachRow(db->table("Shippers"), [&](const RowRef& r) {
            if (!row_offset)
                row_offset =
                    std::uint64_t(r.location.page) * kPageSize + std::uint64_t(r.bytes.data() - r.holder->data()) + 3;
        });
    }
    // Time stamps an hour old, so that a write now changes them whatever their resolution.
    fs::last_write_time(src, fs::last_write_time(src) - std::chrono::hours(1));
    try {
        CompactDatabase(src, dir / "out.mdb", "", [&](const Database& db, PageSink& out) {
            RebuildDatabase(db, out);
            GetParam().change(src, row_offset);
        });
        ADD_FAILURE() << "a copy of a changed source was reported as a result";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kSourceChanged) << e.what();
        EXPECT_THAT(e.what(), HasSubstr("压缩期间源数据库被更改"));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().text));
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"northwind-gl__Northwind.mdb"});
}

INSTANTIATE_TEST_SUITE_P(All, CompactSourceChange, ::testing::ValuesIn(kSourceChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The partial copy's name is the destination's with up to kPartialNameExtra bytes more: a
// destination is taken up to the longest name the file system takes less those, and refused
// beyond, before anything is written.
TEST(CompactDatabase, TakesTheLongestNamesItsPartialCopyCanBeWrittenUnder) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__empty.mdb", dir);
    const std::size_t longest = 255 - kPartialNameExtra;
    for (const std::size_t length : {longest - 1, longest}) {
        const std::string name = std::string(length - 4, 'n') + ".mdb";
        EXPECT_NO_THROW(CompactDatabase(src, dir / name, "")) << length;
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"jackcess__empty.mdb", name}));
        fs::remove(dir / name);
    }
    try {
        CompactDatabase(src, dir / (std::string(longest - 3, 'n') + ".mdb"), "");
        ADD_FAILURE() << "a name too long for its partial copy was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kDestinationUnusable) << e.what();
        EXPECT_THAT(e.what(), HasSubstr("the file name is 232 bytes long; its file system allows at most 255, and the "
                                        "name of the partial copy adds up to 24"));
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"jackcess__empty.mdb"});
}

// What killed runs left of the same destination goes once their process is gone; what a
// running process or another destination's run holds stays.
TEST(CompactDatabase, RemovesPartialCopiesThatRunsNowGoneLeft) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__empty.mdb", dir);
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    ASSERT_FALSE(ProcessRunning(static_cast<unsigned long>(gone)));
    const std::string left[] = {PartialCopyName("out.mdb", gone), PartialCopyName("out.mdb", gone, 2)};
    const std::string kept[] = {PartialCopyName("out.mdb", static_cast<unsigned long>(::getppid())),
                                PartialCopyName("other.mdb", gone), ".partial-" + std::to_string(gone)};
    for (const auto& names : {std::span<const std::string>(left), std::span<const std::string>(kept)})
        for (const std::string& name : names) testing::WriteAll(dir / name, {'p'});
    CompactDatabase(src, dir / "out.mdb", "");
    std::vector<std::string> want(std::begin(kept), std::end(kept));
    want.push_back("jackcess__empty.mdb");
    want.push_back("out.mdb");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesIn(dir.path()), want);
}

TEST(CompactDatabase, AnUnfinishedCopyIsNoResult) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__empty.mdb", dir);
    EXPECT_THROW(CompactDatabase(src, dir / "out.mdb", "",
                                 [](const Database& db, PageSink& out) { CopyPages(db, out, db.page_count()); }),
                 std::logic_error);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"jackcess__empty.mdb"});
}

// Overwrites, in the file at `path`, the name of catalog object `id` from its `at`-th letter
// on with `letters` (same length; names are stored compressed or as UCS-2), in its row and in
// the catalog's index entries for it.
void RenameObject(const std::string& path, std::uint32_t id, const std::string& old_name, std::size_t at,
                  const std::string& letters) {
    std::uint64_t offset = 0;
    std::size_t width = 1;
    RowPointer object_row{};
    {
        const auto db = Database::Open(path);
        for (const CatalogObject& o : db->objects()) {
            if (o.id != id || o.name != old_name) continue;
            const RowRef r = db->ResolveRow(o.row);
            const std::string row(r.bytes.begin(), r.bytes.end());
            std::string ucs2;
            for (char c : old_name) ucs2 += {c, '\0'};
            std::size_t pos = row.find(old_name);
            if (pos == std::string::npos) pos = row.find(ucs2), width = 2;
            ASSERT_NE(pos, std::string::npos) << old_name;
            offset =
                std::uint64_t(r.location.page) * kPageSize + std::uint64_t(r.bytes.data() - r.holder->data()) + pos;
            object_row = o.row;
        }
        ASSERT_NE(offset, 0u) << old_name;
    }
    auto bytes = ReadAll(path);
    for (std::size_t i = 0; i < letters.size(); ++i) bytes[offset + (at + i) * width] = std::uint8_t(letters[i]);
    testing::RetextIndexEntries(path, bytes, kCatalogPage, object_row, old_name,
                                old_name.substr(0, at) + letters + old_name.substr(at + letters.size()));
    testing::WriteAll(path, bytes);
}

// The catalog is known by its page, not by the name in its own row: a copy whose catalog row
// is renamed still has its Ids renumbered, and must still verify.
TEST(CompactDatabase, KnowsTheCatalogByItsPageNotItsName) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__empty.mdb", dir);
    RenameObject(src, kCatalogPage, "MSysObjects", 10, "x");  // "MSysObjectx", in the same place in its index
    const CompactResult r = CompactDatabase(src, dir / "out.mdb", "");
    EXPECT_GT(r.rows, 0u);
}

// Two tables of one name (Jet never makes them) are damage: they could not be compared.
TEST(CompactDatabase, RefusesTwoTablesOfOneName) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__indexTestV2000.mdb", dir);
    std::uint32_t table2 = 0;
    {
        const auto db = Database::Open(src);
        for (const CatalogObject* o : db->tables(false))
            if (o->name == "Table2") table2 = o->id;
    }
    RenameObject(src, table2, "Table2", 5, "1");
    const FileBytes before = ReadAll(src);
    try {
        CompactDatabase(src, dir / "out.mdb", "");
        ADD_FAILURE() << "compacted a file with two tables named Table1";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
        EXPECT_THAT(e.what(), HasSubstr("源数据库已损坏"));
        EXPECT_THAT(e.what(), HasSubstr("Table1"));
    }
    EXPECT_TRUE(ReadAll(src) == before);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"jackcess__indexTestV2000.mdb"});

    // A repair gives both back, the later under a name of its own, with its rows.
    const TempDir repaired;
    const testing::RepairOutcome out = testing::RepairAndCheck(src, repaired);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->report.count(RepairFinding::Kind::kRenamedTable), 1u);
    const std::string now = "Recovered_" + std::to_string(table2);
    const auto db = Database::Open(src);
    EXPECT_TRUE(testing::TableRows(*db, db->table_at(table2)) == testing::TableRows(out.copy, now));
    EXPECT_EQ(testing::TableRows(*db, db->table("Table1")), testing::TableRows(out.copy, "Table1"));
}

// Northwind's Orders as a real copy of it keeps them: the counter at 10248, the highest OrderID
// 11077, so the next insert would get a number in use. Returns the definition page.
std::uint32_t LowerOrdersCounter(const std::string& path) {
    std::uint32_t tdef = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& orders = db->table("Orders");
        EXPECT_EQ(orders.autonumber, 11077u);
        tdef = orders.page;
    }
    auto bytes = ReadAll(path);
    const std::uint32_t lowered = 10248;
    for (int i = 0; i < 4; ++i)
        bytes[tdef * kPageSize + tdef_layout::kAutonumber + i] = std::uint8_t(lowered >> (8 * i));
    testing::WriteAll(path, bytes);
    return tdef;
}

// Passes the rebuilt pages on, with the counter of every definition that keeps `from` set to `to`.
class CounterChangingSink final : public PageSink {
public:
    CounterChangingSink(PageSink& out, std::uint32_t from, std::uint32_t to) : out_(out), from_(from), to_(to) {}
    void write_page(std::uint32_t n, std::span<const std::uint8_t> bytes) override {
        PageData page;
        std::copy(bytes.begin(), bytes.end(), page.begin());
        if (page[0] == tdef_layout::kPageType && U32(page, tdef_layout::kAutonumber) == from_)
            for (int i = 0; i < 4; ++i) page[tdef_layout::kAutonumber + i] = std::uint8_t(to_ >> (8 * i));
        out_.write_page(n, page);
    }
    void finish() override { out_.finish(); }

private:
    PageSink& out_;
    std::uint32_t from_, to_;
};

TEST(CompactDatabase, RaisesAnAutoNumberCounterBelowTheHighestNumberAndKeepsTheOthers) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const std::uint32_t tdef = LowerOrdersCounter(src);
    {
        // Damage, but none that stops a compaction: the compaction mends it.
        const auto db = Database::Open(src);
        const CheckReport report = CheckDatabase(*db);
        EXPECT_FALSE(report.damaged_beyond_rebuild());
        bool named = false;
        for (const CheckFinding& f : report.findings)
            named |= f.page == tdef && f.rebuilt_by_compaction && f.severity == FindingSeverity::kDamage &&
                     f.message.find("is 10248, below the highest OrderID in use (11077)") != std::string::npos;
        EXPECT_TRUE(named);
    }
    testing::ExpectCheckAndCompactionAgree(src);
    CompactDatabase(src, dir / "out.mdb", "");
    const auto source = Database::Open(src);
    const auto copy = Database::Open(dir / "out.mdb");
    for (const CatalogObject* t : source->tables(true)) {
        const std::uint32_t want = t->id == tdef ? 11077 : source->table_at(t->id).autonumber;
        EXPECT_EQ(copy->table(t->name).autonumber, want) << t->name;
    }
    EXPECT_FALSE(CheckDatabase(*copy).damaged());

    // The verifier takes exactly that change: the counter kept low, or raised any further, is
    // a copy that differs.
    for (const std::uint32_t wrong : {10248u, 11078u}) {
        SCOPED_TRACE(wrong);
        try {
            CompactDatabase(src, dir / "wrong.mdb", "", [&](const Database& db, PageSink& out) {
                CounterChangingSink changing(out, 11077, wrong);
                RebuildDatabase(db, changing);
            });
            ADD_FAILURE() << "a copy with the counter at " << wrong << " was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), compact_code::kCopyDiffers) << e.what();
            EXPECT_THAT(e.what(), HasSubstr("AutoNumber counter"));
        }
        EXPECT_FALSE(fs::exists(dir / "wrong.mdb"));
    }
}

// Where each value of the navigation pane's ObjectID column lies in the file, and the value.
std::vector<std::pair<std::uint64_t, std::uint32_t>> NavigationPaneObjectIds(const std::string& path) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    const auto db = Database::Open(path);
    const TableDef& def = db->table("MSysNavPaneGroupToObjects");
    const std::size_t column = std::size_t(def.find_column("ObjectID") - def.columns.data());
    db->ForEachRow(def, [&](const RowRef& r) {
        const RowField f = SplitRow(r.bytes, def, r.location.page).at(column);
        if (f.present)
            out.push_back({testing::RowOffset(r) + std::uint64_t(f.data.data() - r.bytes.data()), U32(f.data, 0)});
    });
    return out;
}

// In jackcess__compIndexTestV2003.mdb a navigation-pane row names object 21, which is none (a
// deleted table's page, say); the copy puts MSysNavPaneObjectIDs there. The row gets 0, which
// names no object, and so does another Id of the file that names none; the check notes both.
TEST(CompactDatabase, GivesIdsThatNameNoObjectANumberThatNamesNoneInTheCopy) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__compIndexTestV2003.mdb", dir);
    const std::string dst = dir / "out.mdb";
    {
        const auto db = Database::Open(src);
        const CheckReport report = CheckDatabase(*db);
        EXPECT_FALSE(report.damaged());
        EXPECT_EQ(report.ids_naming_nothing, 2u);
        bool noted = false;
        for (const CheckFinding& f : report.findings)
            noted |= f.severity == FindingSeverity::kNote &&
                     f.message ==
                         "column ObjectID of table 'MSysNavPaneGroupToObjects' holds 1 Id that names no "
                         "object (21); a compaction sets it to 0, which names none";
        EXPECT_TRUE(noted);
    }
    std::size_t dangling = 0;
    for (const auto& [at, id] : NavigationPaneObjectIds(src)) dangling += id == 21;
    ASSERT_EQ(dangling, 1u);

    const CompactResult r = CompactDatabase(src, dst, "");
    EXPECT_EQ(r.ids_naming_nothing, 2u);
    // Every row names the table it named, by the table's new Id, or no object.
    std::map<std::uint32_t, std::string> source_tables;
    std::map<std::string, std::uint32_t> copy_tables;
    const auto source = Database::Open(src);
    for (const CatalogObject* t : source->tables(true)) source_tables[t->id] = t->name;
    {
        const auto copy = Database::Open(dst);
        for (const CatalogObject* t : copy->tables(true)) copy_tables[t->name] = t->id;
    }
    ASSERT_EQ(copy_tables["MSysNavPaneObjectIDs"], 21u) << "the copy no longer puts a table on page 21";
    std::multiset<std::uint32_t> want, got;
    for (const auto& [at, id] : NavigationPaneObjectIds(src)) {
        ASSERT_TRUE(id < kFirstIdAbovePages) << id;
        want.insert(source_tables.contains(id) ? copy_tables.at(source_tables[id]) : kNoObject);
    }
    std::uint64_t zero_at = 0;
    for (const auto& [at, id] : NavigationPaneObjectIds(dst)) {
        got.insert(id);
        if (id == kNoObject) zero_at = at;
    }
    EXPECT_EQ(got, want);
    ASSERT_NE(zero_at, 0u);

    // The verifier takes the old number, now another table's, for a difference.
    FileBytes bytes = ReadAll(dst);
    bytes[zero_at] = 21;
    testing::WriteAll(dst, bytes);
    try {
        VerifyCopy(*source, *Database::Open(dst));
        ADD_FAILURE() << "a copy in which the row names a table was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kCopyDiffers) << e.what();
        EXPECT_THAT(e.what(), HasSubstr("table MSysNavPaneGroupToObjects"));
    }
}

// Disk full, made with a file-size limit in a child process (SIGXFSZ ignored, so the write
// fails with EFBIG as it would with ENOSPC on a full disk).
TEST(CompactDatabase, ReportsDiskFullAndLeavesNoDestination) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const std::string dst = dir / "out.mdb";
    const FileBytes before = ReadAll(src);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            256 * 1024, 256 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string report;
        try {
            CompactDatabase(src, dst, "");
            report = "0 succeeded";
        } catch (const Error& e) {
            report = std::to_string(e.hresult()) + " " + e.what();
        }
        ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_THAT(report, ::testing::StartsWith(std::to_string(std::uint32_t(ErrorCode::kDiskFull)) + " "));
    EXPECT_THAT(report, HasSubstr("磁盘空间不足"));
    EXPECT_TRUE(ReadAll(src) == before) << "the source changed";
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"northwind-gl__Northwind.mdb"});
}

}  // namespace
}  // namespace jet
