// Damaged copies of corpus files, made here: the check names the damage, and jetdump fails
// with a clear message instead of crashing or hanging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compact_fixture.h"
#include "damage_fixture.h"
#include "index_fixture.h"
#include "judgement_fixture.h"
#include "repair_fixture.h"
#include "text_key_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/core/error.h"
#include "jet/index/index_tree.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

fs::path CorpusFile(const std::string& name) { return testing::CorpusDir() / "real" / name; }

struct RunResult {
    // The -1 remains when popen fails, a status that no finished tool can give.
    int status = -1;  // exit status, or 128 + signal
    std::string output;
};

// Runs a tool with a time limit (a hang fails the test instead of stalling it).
RunResult RunTool(const std::string& args) {
    // Error messages go to stderr, and the tests search them, so both streams are joined. timeout
    // itself exits with 124 when the limit is reached.
    const std::string cmd = "timeout 60 " + args + " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    // A shell reports a command killed by signal 11 as 139. The second branch forms the same
    // number when the signal ended the shell itself, so a crash shows as 128 or more either way.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// Gives each test a scratch directory of its own for damaged copies. The usual course is to open a
// healthy copy and look up a page and an offset, close it, overwrite a few bytes with Patch, then
// ask Damage and often the command-line tools what they see. A place in the file is the page
// number times 4096 plus the offset in the page.
class DamagedCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("jet_check_damage_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Copies a corpus file; skips the test when the corpus is missing.
    std::string Copy(const std::string& name) {
        const fs::path src = CorpusFile(name);
        // An empty path stands for a file that is not there. The skip itself has to happen in the
        // test body, so COPY_OR_SKIP does it.
        if (!fs::exists(src)) return {};
        const fs::path dst = dir_ / name;
        // Overwriting lets a loop copy the same file again, which discards the damage of the round
        // before.
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
        return dst.string();
    }

    // Opening for both in and out keeps the file's contents, where out alone would empty it. A
    // failed assertion marks the test as failed but returns from this function only, so the caller
    // goes on.
    static void Patch(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(f.good());
    }

    // Lowest byte first: 0x00012A05 becomes 05 2A 01 00.
    static std::vector<std::uint8_t> Le32(std::uint32_t v) {
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    }

    // Damage findings of the check; an open that fails counts as one finding naming its page.
    // A compaction must judge the file alike.
    static std::vector<CheckFinding> Damage(const std::string& path) {
        testing::ExpectCheckAndCompactionAgree(path);
        testing::ExpectRepairKeepsItsPromises(path);
        std::vector<CheckFinding> out;
        try {
            const auto db = Database::Open(path);
            // The loop binds to a member of the temporary report, which keeps the whole report
            // alive until the loop ends.
            for (const CheckFinding& f : CheckDatabase(*db).findings)
                if (f.severity == FindingSeverity::kDamage) out.push_back(f);
        } catch (const Error& e) {
            // The error's page and text take the place of a finding, so tests can use Names and
            // Says without asking whether the file opened at all.
            out.push_back({FindingSeverity::kDamage, e.page(), std::nullopt, e.what(), false});
        }
        return out;
    }

    // The page and the words must meet in the same finding; a match spread over two findings does
    // not count.
    static bool Names(const std::vector<CheckFinding>& found, std::uint32_t page, const std::string& words) {
        for (const CheckFinding& f : found)
            if (f.page == page && f.message.find(words) != std::string::npos) return true;
        return false;
    }
    // For damage whose page the test does not pin down, or where the wording alone tells enough.
    static bool Says(const std::vector<CheckFinding>& found, const std::string& words) {
        for (const CheckFinding& f : found)
            if (f.message.find(words) != std::string::npos) return true;
        return false;
    }

    static std::string Text(const std::vector<CheckFinding>& found) {
        std::string s;
        for (const CheckFinding& f : found) s += std::to_string(f.page) + ": " + f.message + "\n";
        return s;
    }

    // jetcheck exits 1 and jetdump export of `table` fails with a message naming a page;
    // neither crashes nor hangs.
    static void ExpectToolsFail(const std::string& path, const std::string& table) {
        // The paths and the table name stand in single quotes because the command goes through a
        // shell, and corpus names may hold spaces.
        const RunResult check = RunTool(std::string(JETCHECK_EXE) + " '" + path + "'");
        EXPECT_EQ(check.status, 1) << check.output;
        const RunResult dump = RunTool(std::string(JETDUMP_EXE) + " export '" + path + "' '" + table + "'");
        // Both 1 and 2 are failures that jetdump reports itself. A time-out gives 124 and a crash
        // 128 or more, so either fails here.
        EXPECT_TRUE(dump.status == 1 || dump.status == 2) << dump.status << "\n" << dump.output;
        EXPECT_NE(dump.output.find("page"), std::string::npos) << dump.output;
    }

    fs::path dir_;
};

// A macro, since GTEST_SKIP returns from the function it is written in. It declares var in the
// caller's scope, so it needs a block and cannot stand alone under an if.
#define COPY_OR_SKIP(var, name)         \
    const std::string var = Copy(name); \
    if (var.empty()) GTEST_SKIP() << "corpus file missing: " << name

// The control for LongValueChainPointingAtItself, which damages the same file and exports the same
// table: here both tools must succeed.
TEST_F(DamagedCopy, HealthyCopyPassesBothTools) {
    COPY_OR_SKIP(path, "mvocp-bbs__data.mdb");
    EXPECT_TRUE(Damage(path).empty()) << Text(Damage(path));
    EXPECT_EQ(RunTool(std::string(JETCHECK_EXE) + " '" + path + "'").status, 0);
    EXPECT_EQ(RunTool(std::string(JETDUMP_EXE) + " export '" + path + "' forum").status, 0);
}

// 0 no damage, 1 damage (however early it stops the reading), 2 no Jet 4 database or none that
// can be read, 3 a wrong command line.
TEST_F(DamagedCopy, JetcheckExitStatus) {
    COPY_OR_SKIP(healthy, "jackcess__indexTestV2000.mdb");
    COPY_OR_SKIP(with_password, "mdb-reader__V2000_with-password.mdb");
    const std::string jet3 = (testing::CorpusDir() / "negative" / "jackcess__testV1997.mdb").string();
    const std::string ace = (testing::CorpusDir() / "negative" / "jackcess__empty2007.accdb").string();
    const std::string text = (dir_ / "notes.mdb").string();
    std::ofstream(text) << "not a database\n";
    const std::string cut = (dir_ / "cut.mdb").string();
    fs::copy_file(healthy, cut);
    // The header still says that this is a database, but all it leads to is gone. That must count
    // as damage, status 1, and not as a file of another kind, status 2.
    fs::resize_file(cut, 4096);  // the header page alone
    // The arguments are pasted into a shell command, so each path brings its own quotes, and the
    // empty string runs jetcheck without a path.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"'" + healthy + "'", 0},
        {"'" + cut + "'", 1},
        {"'" + jet3 + "'", 2},
        {"'" + ace + "'", 2},
        {"'" + text + "'", 2},
        {"'" + (dir_ / "missing.mdb").string() + "'", 2},
        {"'" + with_password + "'", 2},
        {"'" + with_password + "' --password wrong", 2},
        {"'" + with_password + "' --password password", 0},
        {"", 3},
        {"'" + healthy + "' --threads 0", 3},
        {"'" + healthy + "' --frobnicate", 3},
        {"'" + healthy + "' '" + healthy + "'", 3},
    };
    for (const auto& c : cases) {
        const RunResult r = RunTool(std::string(JETCHECK_EXE) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    }
}

TEST_F(DamagedCopy, TruncatedFile) {
    // Cut inside the catalog's pages, and where a user table loses its last data page.
    std::uint32_t last_user_page = 0;
    {
        // The block ends the life of this path and of db before the loop copies the file again
        // under the same name.
        COPY_OR_SKIP(path, "northwind-gl__Northwind.mdb");
        const auto db = Database::Open(path);
        for (const CatalogObject* t : db->tables(false))
            for (std::uint32_t p : db->DataPages(db->table_at(t->id))) last_user_page = std::max(last_user_page, p);
    }
    // Keeps the second cut behind the first, so that the two rounds lose different pages.
    ASSERT_GT(last_user_page, 300u);
    // Pages count from 0, so a file of N pages ends with page N - 1. Keeping last_user_page pages
    // therefore loses that very page and all that follow it.
    for (const std::uintmax_t pages : {std::uintmax_t{300}, std::uintmax_t{last_user_page}}) {
        SCOPED_TRACE(pages);
        COPY_OR_SKIP(path, "northwind-gl__Northwind.mdb");
        fs::resize_file(path, pages * 4096);
        const auto found = Damage(path);
        EXPECT_TRUE(Says(found, "past the end") || Says(found, "outside the file")) << Text(found);
        const RunResult check = RunTool(std::string(JETCHECK_EXE) + " '" + path + "'");
        EXPECT_EQ(check.status, 1) << check.output;

        // jetdump fails cleanly, naming the page, on the catalog or on some table.
        const RunResult tables = RunTool(std::string(JETDUMP_EXE) + " tables '" + path + "'");
        ASSERT_LT(tables.status, 3) << tables.output;  // no crash, no hang
        int failed = 0;
        // When the listing itself fails, it counts as the one failure needed, and the export loop
        // below does not run.
        if (tables.status != 0) {
            ++failed;
            EXPECT_NE(tables.output.find("past the end"), std::string::npos) << tables.output;
        }
        std::size_t at = 0;
        while (tables.status == 0 && at < tables.output.size()) {
            // Without a newline left, nl is npos, and npos - at is still more than what remains,
            // so substr takes the rest of the text.
            const std::size_t nl = tables.output.find('\n', at);
            const std::string t = tables.output.substr(at, nl - at);
            at = nl == std::string::npos ? tables.output.size() : nl + 1;
            if (t.empty()) continue;
            const RunResult r = RunTool(std::string(JETDUMP_EXE) + " export '" + path + "' '" + t + "'");
            ASSERT_LT(r.status, 3) << t << ": " << r.output;
            if (r.status != 0) {
                ++failed;
                EXPECT_NE(r.output.find("page"), std::string::npos) << r.output;
            }
        }
        // Some command must have noticed the cut. If the listing and all the exports succeeded,
        // lost pages would have passed in silence.
        EXPECT_GT(failed, 0);
    }
}

// Pages of the first user table with a real index in a small file.
struct TablePages {
    std::string name;
    // Page 0 is the file header, so 0 can stand for "none found", which the callers assert
    // against.
    std::uint32_t tdef = 0, index_root = 0;
    RowPointer owned_map;
};

// Hands back copied values and no references, because the database closes on return and the caller
// then patches the file. A file without an indexed user table gives a result with zero page
// numbers.
TablePages FindIndexedTable(const std::string& path) {
    const auto db = Database::Open(path);
    for (const CatalogObject* t : db->tables(false)) {
        const TableDef& def = db->table_at(t->id);
        if (def.real_indexes.empty()) continue;
        return {t->name, def.page, def.real_indexes[0].root_page, def.owned_map};
    }
    return {};
}

TEST_F(DamagedCopy, FlippedBytesInATableDefinition) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    const TablePages t = FindIndexedTable(path);
    ASSERT_NE(t.tdef, 0u);
    // Read lowest byte first this is 0x7FFF, or 32767 columns, far more than a page of 4096 bytes
    // could describe.
    Patch(path, std::uint64_t{t.tdef} * 4096 + 45, {0xFF, 0x7F});  // num_cols
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, t.tdef, "definition")) << Text(found);
    ExpectToolsFail(path, t.name);
}

// Column definitions no writer makes: each is damage on the definition's page.
TEST_F(DamagedCopy, InconsistentColumnDefinitions) {
    struct Case {
        const char* column;
        // The offset of the field inside the column's own entry, added to def_offset below.
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    // Numbers are stored lowest byte first: F0 0F is offset 4080 and 00 04 is length 1024.
    // EmployeeID is a Long Integer of 4 bytes, so a new type alone leaves the length 4 behind, and
    // a new length alone leaves the type. That is why those two cases report a Replication ID of 4
    // bytes and a Long Integer of 8.
    const Case cases[] = {
        {"EmployeeID", tdef_layout::kColType, {0xAA}, "has an unknown type"},
        {"EmployeeID", tdef_layout::kColType, {0x0F}, "is a Replication ID of 4 bytes"},
        {"EmployeeID", tdef_layout::kColLen, {8, 0}, "is a Long Integer of 8 bytes"},
        {"EmployeeID", tdef_layout::kColFixedOff, {0, 0}, "overlap in the row"},
        {"EmployeeID", tdef_layout::kColFixedOff, {0xF0, 0x0F}, "lies past the end of any row"},
        {"ShipName", tdef_layout::kColVarIdx, {0, 0}, "shares its variable-column slot"},  // CustomerID's
        {"ShipName", tdef_layout::kColLen, {0x00, 0x04}, "is a Text of 1024 bytes"},
    };
    // Each case starts from a fresh copy, so its finding cannot come from the damage of an earlier
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        COPY_OR_SKIP(path, "northwind-gl__Northwind.mdb");
        std::uint32_t tdef = 0;
        std::size_t offset = 0;
        {
            const auto db = Database::Open(path);
            const TableDef& def = db->table("Orders");
            tdef = def.page;
            offset = def.find_column(c.column)->def_offset + c.at;
            // A definition can span several pages, while the patch is placed in the first one. The
            // field must therefore lie inside the first 4096 bytes.
            ASSERT_LT(offset + c.bytes.size(), 4096u);
        }
        Patch(path, std::uint64_t{tdef} * 4096 + offset, c.bytes);
        const auto found = Damage(path);
        EXPECT_TRUE(Names(found, tdef, c.says)) << Text(found);
        ExpectToolsFail(path, "Orders");
    }
}

// The catalog's only data page lost three ways: the file must not pass as a healthy file
// without tables, for the check or for jetdump.
TEST_F(DamagedCopy, LostCatalog) {
    // The three losses reach the same end by different ways: the page is emptied, the page is no
    // longer of the data type, or the page is intact but the table's map does not list it.
    enum class Loss { kZeroedPage, kPageType, kMapBits };
    for (const Loss loss : {Loss::kZeroedPage, Loss::kPageType, Loss::kMapBits}) {
        SCOPED_TRACE(int(loss));
        COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
        std::uint32_t data_page = 0;
        RowSlot map_row;
        RowPointer map;
        {
            const auto db = Database::Open(path);
            const TableDef& catalog = db->table_at(kCatalogPage);
            const auto pages = db->DataPages(catalog);
            // With one data page, losing it loses every catalog row, the catalog's own row among
            // them.
            ASSERT_EQ(pages.size(), 1u);
            data_page = pages[0];
            map = catalog.owned_map;
            map_row = ReadSlots(*db->page(map.page), map.page).at(map.row);
            // The first byte of a map row is its type, 0 for an inline map. Such a map holds a
            // start page of 4 bytes next and the page bits from byte 5 on, and the kMapBits patch
            // below depends on that layout.
            ASSERT_EQ((*db->page(map.page))[map_row.start], 0) << "expected an inline map";
        }
        switch (loss) {
            case Loss::kZeroedPage:
                Patch(path, std::uint64_t{data_page} * 4096, std::vector<std::uint8_t>(4096, 0));
                break;
            case Loss::kPageType:
                // Byte 0 is the page type. The rows behind it stay as they were, so this loss
                // comes from the type alone.
                Patch(path, std::uint64_t{data_page} * 4096, {0x03});
                break;
            case Loss::kMapBits:  // type and start page kept, every page bit cleared
                Patch(path, std::uint64_t{map.page} * 4096 + map_row.start + 5,
                      std::vector<std::uint8_t>(map_row.length - 5, 0));
                break;
        }
        const auto found = Damage(path);
        // The finding belongs to the catalog's definition page, since that is the table whose rows
        // are gone, and not to the data page that was patched.
        EXPECT_TRUE(Names(found, kCatalogPage, "holds no row for itself")) << Text(found);
        // Damage, although nothing past it can be read.
        const RunResult check = RunTool(std::string(JETCHECK_EXE) + " '" + path + "'");
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_NE(check.output.find("damage: page 2: the system catalog holds no row for itself"), std::string::npos)
            << check.output;
        // Asks for the system tables as well, so an empty list of user tables cannot hide the
        // loss.
        const RunResult tables = RunTool(std::string(JETDUMP_EXE) + " tables --system '" + path + "'");
        EXPECT_TRUE(tables.status == 1 || tables.status == 2) << tables.status << "\n" << tables.output;
        EXPECT_NE(tables.output.find("holds no row for itself"), std::string::npos) << tables.output;
    }
}

// Catalog rows gone one way or another while what they described is still there.
TEST_F(DamagedCopy, CatalogRowsLost) {
    struct Place {
        std::uint32_t tdef = 0;     // the user table's definition
        std::uint64_t type_at = 0;  // its catalog row's Type field in the file
        std::uint64_t slot_at = 0;  // its catalog row's slot
        RowPointer row;
    };
    // Works out, for the first suitable user table, the file offsets that the two cases below
    // overwrite. The database closes when the lambda returns, so both cases patch a file that is
    // no longer open here.
    const auto find = [](const std::string& path) {
        Place at;
        const auto db = Database::Open(path);
        const TableDef& catalog = db->table_at(kCatalogPage);
        const Column* type = catalog.find_column("Type");
        for (const CatalogObject* t : db->tables(false)) {
            if (at.tdef) break;
            const RowRef r = db->ResolveRow(t->row);
            // A row that moved has its bytes in another place than its address says. Such rows are
            // passed over, so the slot and the Type field found here belong to the same page.
            if (!(r.location == r.address)) continue;
            at.tdef = t->id;
            // r.bytes points into the page buffer that r.holder keeps, so the difference of the
            // two pointers is the row's offset in the page. The fixed columns start 2 bytes into
            // the row.
            at.row = t->row;
            at.type_at = std::uint64_t(r.location.page) * 4096 + std::uint64_t(r.bytes.data() - r.holder->data()) + 2 +
                         type->fixed_offset;
            // Slots take 2 bytes each, in row order, so row 3 has its slot 6 bytes after the
            // first.
            at.slot_at = std::uint64_t(t->row.page) * 4096 + data_layout::kSlots + 2u * t->row.row;
        }
        return at;
    };
    {
        // One flipped bit makes the table's row a container's (Type 1 -> 3): its definition and
        // rows are still in use, and no catalog row names them.
        COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
        const Place at = find(path);
        ASSERT_NE(at.tdef, 0u);
        Patch(path, at.type_at, {0x03});
        const auto found = Damage(path);
        EXPECT_TRUE(Names(found, at.tdef, "that no catalog row names")) << Text(found);
    }
    {
        // The row deleted: the catalog's indexes still hold its entries.
        COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
        const Place at = find(path);
        std::vector<std::uint8_t> slot(2);
        {
            // The slot is read first because it also holds the row's offset, which must survive
            // when the deleted mark is added.
            std::ifstream f(path, std::ios::binary);
            f.seekg(std::streamoff(at.slot_at));
            f.read(reinterpret_cast<char*>(slot.data()), 2);
        }
        // The slot is stored lowest byte first, so this sets bit 15 of the 16-bit value: 0x0F20
        // becomes 0x8F20, with the offset in the low bits unchanged.
        slot[1] |= 0x80;
        Patch(path, at.slot_at, slot);
        const auto found = Damage(path);
        // One change, two findings: an index entry points at a row that is no longer live, and the
        // table's definition has lost the catalog row that named it.
        EXPECT_TRUE(Names(found, at.row.page, "which is not a live row")) << Text(found);
        EXPECT_TRUE(Names(found, at.tdef, "that no catalog row names")) << Text(found);
    }
}

// An index page keeps a mask of 453 bytes from offset 27 on, where a set bit marks the end of an
// entry. The entries follow at 27 + 453 = 480, or 0x1E0, and bit n of the mask stands for n bytes
// from there.
TEST_F(DamagedCopy, FlippedBytesInAnIndexPage) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    const TablePages t = FindIndexedTable(path);
    ASSERT_NE(t.index_root, 0u);
    // Every mask bit set: entries of one byte, too short for their row pointers.
    Patch(path, std::uint64_t{t.index_root} * 4096 + 27, std::vector<std::uint8_t>(453, 0xFF));
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, t.index_root, "index")) << Text(found);
    EXPECT_EQ(RunTool(std::string(JETCHECK_EXE) + " '" + path + "'").status, 1);
    // jetdump reads rows by table scan, never through an index: the export still works.
    const RunResult dump = RunTool(std::string(JETDUMP_EXE) + " export '" + path + "' '" + t.name + "'");
    EXPECT_EQ(dump.status, 0) << dump.output;
}

// Changes the row number in the first entry and leaves its key alone. That has to show twice: the
// entry points at a row that is not live, and the row it used to name has no entry left.
TEST_F(DamagedCopy, SwappedRowPointerInAnIndexLeaf) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    const TablePages t = FindIndexedTable(path);
    ASSERT_NE(t.index_root, 0u);
    std::vector<std::uint8_t> page(4096);
    {
        std::ifstream f(path, std::ios::binary);
        f.seekg(std::streamoff{t.index_root} * 4096);
        f.read(reinterpret_cast<char*>(page.data()), 4096);
    }
    ASSERT_EQ(page[0], 0x04) << "expected a leaf root";
    // The first entry ends at the first mask bit; its last byte is the row number.
    std::size_t end = 0;
    while (!(page[27 + end / 8] & (1u << (end % 8)))) ++end;
    // If the first set bit is bit 9, the entry takes bytes 0 to 8, and its last byte lies at 0x1E0
    // + 8. The new value makes the pointer name row 238 of the same page.
    Patch(path, std::uint64_t{t.index_root} * 4096 + 0x1E0 + end - 1, {0xEE});
    const auto found = Damage(path);
    EXPECT_TRUE(Says(found, "which is not a live row")) << Text(found);
    EXPECT_TRUE(Says(found, "is missing from real index 0")) << Text(found);
    EXPECT_EQ(RunTool(std::string(JETCHECK_EXE) + " '" + path + "'").status, 1);
}

TEST_F(DamagedCopy, UnknownUsageMapType) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    const TablePages t = FindIndexedTable(path);
    // Read straight from the file into a 16-bit number below, which relies on a little-endian
    // machine, as the slot is stored lowest byte first.
    std::uint16_t slot = 0;
    {
        std::ifstream f(path, std::ios::binary);
        // The slot of the map's row: 2 bytes each, starting at offset 14 of the page.
        f.seekg(std::streamoff{t.owned_map.page} * 4096 + 14 + 2 * t.owned_map.row);
        f.read(reinterpret_cast<char*>(&slot), 2);
    }
    // The low 13 bits of a slot are the row's offset in the page, and the bits above them are
    // flags. The byte patched there is the map's type.
    Patch(path, std::uint64_t{t.owned_map.page} * 4096 + (slot & 0x1FFF), {0x07});
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, t.tdef, "owned-pages map")) << Text(found);
    ExpectToolsFail(path, t.name);
}

// Looks up the first long value stored as a chain of parts, then makes its first part name itself
// as the next one.
TEST_F(DamagedCopy, LongValueChainPointingAtItself) {
    COPY_OR_SKIP(path, "mvocp-bbs__data.mdb");
    RowPointer first;
    std::uint16_t part_start = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table("forum");
        db->ForEachRow(def, [&](const RowRef& r) {
            const auto fields = SplitRow(r.bytes, def, r.location.page);
            // The test of first ends this loop at the first chain found. ForEachRow still visits
            // the remaining rows, but for them the loop body is not entered.
            for (std::size_t i = 0; i < def.columns.size() && first.empty(); ++i) {
                // A long-value header takes 12 bytes. A shorter field, such as that of a null
                // value, has no header to parse.
                if (!def.columns[i].long_value() || fields[i].data.size() < 12) continue;
                const LongValueHeader h = ParseLongValueHeader(fields[i].data, r.location.page);
                if (h.storage == long_value_layout::kChain) first = h.first;
            }
        });
        ASSERT_FALSE(first.empty()) << "no long-value chain in forum";
        const auto slots = ReadSlots(*db->page(first.page), first.page);
        part_start = slots[first.row].start;
    }
    // A part begins with the 4-byte pointer to the next part. Following this one blindly would
    // never end, so a reader has to notice the return; RunTool's time limit turns a hang into a
    // failure.
    Patch(path, std::uint64_t{first.page} * 4096 + part_start, Le32(first.ToU32()));
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, first.page, "returns to")) << Text(found);
    ExpectToolsFail(path, "forum");
}

// A row that moved leaves a pointer in its old place: address names the old place and location the
// one where the bytes are. The test makes that pointer lead back to itself.
TEST_F(DamagedCopy, OverflowRowPointingAtItself) {
    COPY_OR_SKIP(path, "jackcess__overflowTestV2000.mdb");
    std::string table;
    RowPointer header;
    std::uint16_t start = 0;
    {
        const auto db = Database::Open(path);
        for (const CatalogObject* t : db->tables(false)) {
            db->ForEachRow(db->table_at(t->id), [&](const RowRef& r) {
                // The test of header.empty() keeps the first such row, so header and table belong
                // together.
                if (header.empty() && !(r.location == r.address)) header = r.address, table = t->name;
            });
        }
        ASSERT_FALSE(header.empty()) << "no overflow row";
        start = ReadSlots(*db->page(header.page), header.page)[header.row].start;
    }
    // The old place holds the 4-byte pointer, so these bytes replace the way to the row and leave
    // the moved row itself untouched.
    Patch(path, std::uint64_t{header.page} * 4096 + start, Le32(header.ToU32()));
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, header.page, "cycle")) << Text(found);
    ExpectToolsFail(path, table);
}

TEST_F(DamagedCopy, BrokenLeafSiblingLink) {
    COPY_OR_SKIP(path, "jackcess__compIndexTestV2000.mdb");  // a two-level index
    std::uint32_t leaf = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table_at(db->tables(false).at(0)->id);
        // The span returned points into the page that hold keeps, so it is good until the next
        // fetch replaces that page. The shared pointer lets copies of the lambda use the same
        // holder.
        auto fetch = [&db, hold = std::make_shared<PageRef>()](std::uint32_t n) {
            *hold = db->page(n);
            return std::span<const std::uint8_t>(**hold);
        };
        WalkIndex(
            fetch, def.real_indexes.at(0).root_page, db->page_count(), [](const IndexEntry&) {},
            [&](const IndexTreePage& p) {
                // The last leaf has 0 as its next page already, so only a leaf with a successor
                // can show a broken link.
                if (p.leaf && p.next != 0 && leaf == 0) leaf = p.number;
            });
    }
    ASSERT_NE(leaf, 0u) << "no linked leaf";
    // The next page's number is stored at offset 16. With 0 there the leaf claims to be the last
    // one, although the level above leads to more.
    Patch(path, std::uint64_t{leaf} * 4096 + 16, Le32(0));
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, leaf, "leaf's next page is 0")) << Text(found);
}

TEST_F(DamagedCopy, TwoIndexesClaimingOnePage) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    std::uint32_t tdef = 0, first_root = 0;
    std::size_t second_def = 0;
    {
        const auto db = Database::Open(path);
        for (const CatalogObject* t : db->tables(false)) {
            const TableDef& def = db->table_at(t->id);
            // Two indexes are needed, and a definition of one page, because def_offset is turned
            // straight into a place on that page. The last condition passes over the remaining
            // tables after the first match.
            if (def.real_indexes.size() < 2 || def.pages.size() != 1 || tdef) continue;
            tdef = def.page;
            first_root = def.real_indexes[0].root_page;
            second_def = def.real_indexes[1].def_offset;
        }
    }
    ASSERT_NE(tdef, 0u);
    // Both indexes now start at the same root. Index 0 is met first and owns the page, so the
    // finding blames the second claim and names index 0.
    Patch(path, std::uint64_t{tdef} * 4096 + second_def + 38, Le32(first_root));  // root page
    const auto found = Damage(path);
    EXPECT_TRUE(Names(found, first_root, "also belongs to real index 0")) << Text(found);
}

// Long-value pages listed in the map of a second column, of the same table or of another one:
// the finding names the column that claimed them first.
TEST_F(DamagedCopy, LongValuePagesOfTwoColumns) {
    // The first round shares the pages between two columns of one table, the second between
    // columns of two tables.
    for (const char* second_table : {"Categories", "Employees"}) {
        SCOPED_TRACE(second_table);
        COPY_OR_SKIP(path, "northwind-gl__Northwind.mdb");
        std::string first, second;  // the owners, in the order the check meets them
        {
            const auto db = Database::Open(path);
            const TableDef& categories = db->table("Categories");
            const TableDef& other = db->table(second_table);
            ASSERT_GE(categories.long_value_maps.size(), 2u);
            ASSERT_EQ(other.pages.size(), 1u);
            const LongValueMaps& a = categories.long_value_maps[0];
            // Within one table the second column's maps are taken, as the first ones are already
            // a.
            const LongValueMaps& b =
                &other == &categories ? categories.long_value_maps[1] : other.long_value_maps.at(0);
            ASSERT_FALSE(a.owned.empty());
            // The owned-pages pointer lies 2 bytes into the entry. The database is still open
            // here, but what the code below takes from it, names and column numbers, is not
            // touched by this patch.
            Patch(path, std::uint64_t{other.page} * 4096 + b.def_offset + 2, Le32(a.owned.ToU32()));
            const auto owner = [](const LongValueMaps& m, const char* table) {
                return "the long values of column " + std::to_string(m.column_number) + " of table '" + table + "'";
            };
            first = owner(a, "Categories");
            second = owner(b, second_table);
            // The table listed first claims the pages first. If second_table comes before
            // Categories in that order, the two owners trade places in the expected message.
            for (const CatalogObject* t : db->tables(true)) {
                if (t->name == "Categories") break;
                if (t->name == second_table) std::swap(first, second);
            }
        }
        const auto found = Damage(path);
        EXPECT_TRUE(Says(found, "page used by " + second + " also belongs to " + first)) << Text(found);
    }
}

TEST_F(DamagedCopy, UsedPageMarkedFreeInTheGlobalMap) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    std::uint32_t data_page = 0, start = 0;
    std::uint16_t row_start = 0;
    {
        const auto db = Database::Open(path);
        data_page = db->DataPages(db->table_at(db->tables(false).at(0)->id)).at(0);
        const PageRef p1 = db->page(1);
        // The global map is row 0 of page 1.
        row_start = ReadSlots(*p1, 1).at(0).start;
        ASSERT_EQ((*p1)[row_start], 0) << "expected an inline global map";
        // Byte 0 is the map's type, and the next 4 bytes are the first page it covers.
        start = U32(*p1, row_start + 1);
    }
    // Each page from start on has one bit, lowest bit first. With start 0, page 35 is bit 35,
    // which is bit 3 of byte 4 of the bits.
    const std::uint32_t bit = data_page - start;
    std::vector<std::uint8_t> byte(1);
    {
        // The byte is read first so that the bits of the seven neighbouring pages go back
        // unchanged.
        std::ifstream f(path, std::ios::binary);
        f.seekg(4096 + row_start + 5 + bit / 8);
        f.read(reinterpret_cast<char*>(byte.data()), 1);
    }
    byte[0] |= static_cast<std::uint8_t>(1u << (bit % 8));
    Patch(path, 4096 + row_start + 5 + bit / 8, byte);
    // The report's own flags are wanted here, which Damage does not return, so the test opens and
    // checks the file itself.
    const auto db = Database::Open(path);
    const CheckReport report = CheckDatabase(*db);
    // Jet would hand the page out again; a compaction writes a new global map.
    EXPECT_TRUE(report.damaged());
    EXPECT_FALSE(report.damaged_beyond_rebuild());
    testing::ExpectCheckAndCompactionAgree(path);
    bool named = false;
    // One finding has to meet all three conditions: the page, the mark that a compaction rebuilds
    // it, and the words.
    for (const CheckFinding& f : report.findings)
        named |= f.page == data_page && f.rebuilt_by_compaction &&
                 f.message.find("marked free in the global map") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(DamagedCopy, IndexKeyNoLongerMatchingItsRow) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    std::uint32_t root = 0;
    {
        const auto db = Database::Open(path);
        for (const CatalogObject* t : db->tables(false)) {
            const TableDef& def = db->table_at(t->id);
            for (const RealIndex& ri : def.real_indexes) {
                const Column* c = def.column_by_number(ri.columns.at(0).column_number);
                // A Long key has a fixed size, which the offsets below rely on, and a first byte
                // of 0x04 means that the root is itself a leaf.
                if (!root && c && c->column_type() == ColumnType::kLong && (*db->page(ri.root_page))[0] == 0x04)
                    root = ri.root_page;
            }
        }
    }
    ASSERT_NE(root, 0u) << "no Long index with a leaf root";
    std::vector<std::uint8_t> page(4096);
    {
        std::ifstream f(path, std::ios::binary);
        f.seekg(std::streamoff{root} * 4096);
        f.read(reinterpret_cast<char*>(page.data()), 4096);
    }
    // The last entry holds the largest key: raising its last key byte keeps the order.
    std::size_t end = 0;
    // Each set bit overwrites the one before, which leaves the end of the last entry.
    for (std::size_t bit = 0; bit < 453 * 8; ++bit)
        if (page[27 + bit / 8] & (1u << (bit % 8))) end = bit;
    // The row pointer takes the last 4 bytes of an entry, and the key byte stands just before it.
    // With two entries of 9 bytes, end is 18, the pointer covers bytes 14 to 17, and the key ends
    // at byte 13.
    const std::size_t key_byte = 0x1E0 + end - 5;
    // Adding 1 to 0xFF would wrap to 0 and make the key smaller, so the test would show a wrong
    // order instead of a key that does not fit its row.
    ASSERT_LT(page[key_byte], 0xFF);
    Patch(path, std::uint64_t{root} * 4096 + key_byte, {std::uint8_t(page[key_byte] + 1)});
    const auto found = Damage(path);
    EXPECT_TRUE(Says(found, "does not match the row's values")) << Text(found);
    EXPECT_FALSE(Says(found, "out of order")) << Text(found);
}

// Two rows' entries swapped between their keys: each row still has one entry, so only the
// keys, computed from the rows, show it. The index is no longer bound to its rows; the
// others still are.
TEST_F(DamagedCopy, TwoRowsSwappedBetweenTheirIndexKeys) {
    COPY_OR_SKIP(path, "jackcess__indexTestV2000.mdb");
    std::uint32_t tdef = 0, root = 0, number = 0;
    std::vector<BoundIndex> bound_before;
    {
        const auto db = Database::Open(path);
        // The indexes bound in the healthy file, to be compared with those bound after the damage.
        bound_before = CheckDatabase(*db).bound_indexes;
        for (const CatalogObject* t : db->tables(false)) {
            const TableDef& def = db->table_at(t->id);
            for (std::uint32_t k = 0; !root && k < def.real_indexes.size(); ++k) {
                const RealIndex& ri = def.real_indexes[k];
                const Column* c = def.column_by_number(ri.columns.at(0).column_number);
                // The index must be unique: two rows with equal keys could trade entries without
                // any mismatch.
                if (ri.unique() && c && c->column_type() == ColumnType::kLong && (*db->page(ri.root_page))[0] == 0x04)
                    tdef = def.page, root = ri.root_page, number = k;
            }
        }
    }
    ASSERT_NE(root, 0u) << "no unique Long index with a leaf root";
    std::vector<std::uint8_t> page(4096);
    {
        std::ifstream f(path, std::ios::binary);
        f.seekg(std::streamoff{root} * 4096);
        f.read(reinterpret_cast<char*>(page.data()), 4096);
    }
    // Works on the copy in memory, and the whole page is then written back.
    testing::SwapFirstTwoRowPointers(page);
    Patch(path, std::uint64_t{root} * 4096, page);
    testing::ExpectCheckAndCompactionAgree(path);

    const auto db = Database::Open(path);
    const CheckReport report = CheckDatabase(*db);
    std::vector<CheckFinding> found;
    for (const CheckFinding& f : report.findings)
        if (f.severity == FindingSeverity::kDamage) found.push_back(f);
    // Exactly two, one for each swapped row, so the damage must not spread to other entries.
    ASSERT_EQ(found.size(), 2u) << Text(found);
    for (const CheckFinding& f : found) EXPECT_THAT(f.message, ::testing::HasSubstr("does not match the row's values"));
    EXPECT_NE(found[0].row, found[1].row);
    const auto was_bound = [&](const BoundIndex& b) { return b.table == tdef && b.index == number; };
    // The index has to be bound before the swap, or its absence afterwards would prove nothing.
    EXPECT_TRUE(std::any_of(bound_before.begin(), bound_before.end(), was_bound));
    EXPECT_EQ(report.bound(tdef, number), nullptr);
    for (const BoundIndex& b : bound_before) {
        if (!was_bound(b)) {
            EXPECT_NE(report.bound(b.table, b.index), nullptr) << b.table << " " << b.index;
        }
    }
}

TEST_F(DamagedCopy, TextKeysAgainstTheirRows) {
    QV_REQUIRE_CORPUS();
    struct Case {
        const char* name;
        // Changes the copy at the given path in place.
        void (*damage)(const std::string&);
        const char* says;
    } cases[] = {
        {"unique text changed in its row", testing::ChangeUniqueTextInItsRow, "does not match the row's values"},
        {"one key twice in a unique index", testing::StoreOneUniqueKeyTwice, "is unique, but its entries for rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const std::string path = testing::CopyFromCorpus(testing::kUniqueTextFile, dir);
        c.damage(path);
        const auto found = Damage(path);
        // One change must give one finding. The lines after it index found[0], so a wrong count
        // ends the test here.
        ASSERT_EQ(found.size(), 1u) << Text(found);
        EXPECT_TRUE(Says(found, "real index 1 of table 'Customers'")) << Text(found);
        EXPECT_TRUE(Says(found, c.says)) << Text(found);
        // The finding has to carry the row as data too, not just in its message.
        EXPECT_TRUE(found[0].row.has_value());
        const RunResult check = RunTool(std::string(JETCHECK_EXE) + " '" + path + "'");
        EXPECT_EQ(check.status, 1) << check.output;
    }
}

// Damage the check once took for sound (a compaction then copied it, or refused it for a reason
// of its own): each is named on its page, and jetcheck exits 1.
TEST_F(DamagedCopy, DamageOnceTakenForSound) {
    QV_REQUIRE_CORPUS();
    struct Case {
        const char* name;
        const char* file;
        // Unlike the function pointers of the test above, these return a page number, since where
        // the damage lands is known only once it has been made.
        std::function<std::uint32_t(const std::string&)> damage;  // returns the page to name
        const char* says;
    };
    const Case cases[] = {
        {"a deleted row's slot past the row before it", "generated/g02_alltypes_v2003.mdb.gz",
         [](const std::string& p) { return testing::MoveADeletedSlotPastTheRowBefore(p, "Orders"); },
         "the rows overlap"},
        {"an object Id of 3 bytes", "real/northwind-gl__Northwind.mdb",
         [](const std::string& p) { return testing::ShortenAVariableLong(p, "MSysNavPaneGroupToObjects", "ObjectID"); },
         "variable column \"ObjectID\" (Long Integer) holds 3 bytes, not 4"},
        {"a property chunk retyped", "real/northwind-gl__Northwind.mdb",
         [](const std::string& p) { return testing::RetypeAPropertyChunk(p, "Customers"); },
         "the properties of table 'Customers' (in its catalog row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const std::string path = testing::CopyFromCorpus(c.file, dir);
        // Must run before Damage, as it both changes the file and tells which page the finding has
        // to name.
        const std::uint32_t page = c.damage(path);
        const auto found = Damage(path);
        EXPECT_TRUE(Names(found, page, c.says)) << Text(found);
        const RunResult check = RunTool(std::string(JETCHECK_EXE) + " '" + path + "'");
        EXPECT_EQ(check.status, 1) << check.output;
    }
}

// Rows of a table large enough to be split on the workers in several batches: damaged rows
// (one that does not split, one whose long value points past the file) are reported in row
// order, a row's long-value finding before the next row's, and the report is the same for one
// worker and for eight.
TEST_F(DamagedCopy, DamagedRowsOfALargeTableInRowOrder) {
    QV_REQUIRE_CORPUS();
    const testing::TempDir dir;
    const std::string path = testing::CopyFromCorpus("generated/g05_indexes_v2000.mdb.gz", dir);
    struct Target {
        // The address identifies the row in the findings, while the bytes to overwrite are found
        // through its location.
        RowPointer address;
        std::uint64_t at;  // file offset of the bytes to overwrite
        bool long_value;
    };
    std::vector<Target> targets;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table("Customers");
        std::size_t n = 0;
        // Row 100 and the row after the first out-of-line value from row 1000 and 2100 on (the
        // first and the second batch) do not split; those values point past the file.
        std::size_t want_value_from = 1000, want_split_at = 100;
        // Collects five targets in row order. If row 1003 is the first from 1000 on with a value
        // out of line, they are row 100, the value of row 1003, row 1004, and then another such
        // pair from row 2100 on.
        db->ForEachRow(def, [&](const RowRef& r) {
            const std::size_t i = n++;
            const std::uint64_t row_at =
                std::uint64_t{r.location.page} * 4096 + std::uint64_t(r.bytes.data() - r.holder->data());
            if (i == want_split_at) {
                targets.push_back({r.address, row_at, false});
                return;
            }
            if (i < want_value_from || !(r.location == r.address)) return;
            const auto fields = SplitRow(r.bytes, def, r.location.page);
            for (std::size_t c = 0; c < def.columns.size(); ++c) {
                if (!def.columns[c].long_value() || fields[c].data.size() < 12) continue;
                // An inline value has no pointer to spoil, so the search goes on to the next
                // column.
                if (ParseLongValueHeader(fields[c].data, r.location.page).storage == long_value_layout::kInline)
                    continue;
                // The pointer to the value's first part lies 4 bytes into the header.
                const std::uint64_t pointer_at =
                    std::uint64_t{r.location.page} * 4096 + std::uint64_t(fields[c].data.data() - r.holder->data()) + 4;
                targets.push_back({r.address, pointer_at, true});
                want_split_at = i + 1;
                // SIZE_MAX stops the search for values after the second one, while the row right
                // after it is still taken as a target.
                want_value_from = want_value_from == 1000 ? 2100 : SIZE_MAX;
                return;
            }
        });
    }
    // Fewer than five means that the table ran out of suitable rows, and the order test would then
    // cover less than both batches.
    ASSERT_EQ(targets.size(), 5u) << "Customers has too few rows with values out of line";
    // Patching starts once all the targets are known and db is closed, so no damage can disturb
    // the search for the next one.
    for (const Target& t : targets)
        Patch(path, t.at,
              t.long_value ? std::vector<std::uint8_t>{0x01, 0xFF, 0xFF, 0x7F} : std::vector<std::uint8_t>{0xFF, 0xFF});

    testing::ExpectCheckAndCompactionAgree(path);
    const auto db = Database::Open(path);
    const CheckReport one = CheckDatabase(*db, {1}), eight = CheckDatabase(*db, {8});
    // An assertion, because the loop below uses one index for both lists.
    ASSERT_EQ(one.findings.size(), eight.findings.size());
    for (std::size_t i = 0; i < one.findings.size(); ++i) {
        EXPECT_EQ(one.findings[i].page, eight.findings[i].page) << i;
        EXPECT_EQ(one.findings[i].row, eight.findings[i].row) << i;
        EXPECT_EQ(one.findings[i].message, eight.findings[i].message) << i;
    }
    std::vector<std::string> rows_found;
    for (const CheckFinding& f : one.findings) {
        // Gathers the damaged rows in the order of the findings. A single comparison with the
        // targets then shows a row left out, reported twice or out of place.
        for (const Target& t : targets) {
            const std::string row =
                "row (" + std::to_string(t.address.page) + "," + std::to_string(t.address.row) + ")";
            // A row that does not split is named at the start of its message, and a long value
            // names its row further on, so the two kinds are told apart.
            const bool says = t.long_value ? f.message.find(" value of " + row) != std::string::npos
                                           : f.message.rfind(row + " of table 'Customers': ", 0) == 0;
            if (says) rows_found.push_back(row);
        }
    }
    std::vector<std::string> rows_damaged;
    for (const Target& t : targets)
        rows_damaged.push_back("row (" + std::to_string(t.address.page) + "," + std::to_string(t.address.row) + ")");
    EXPECT_EQ(rows_found, rows_damaged) << Text(one.findings);
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// The corpus' own damaged copy: one data page of mvocp-bbs__data.mdb overwritten with random
// bytes. Its row is gone, which a compaction must not paper over.
TEST(DerivedCorpusFile, OverwrittenDataPageIsDamageACompactionCannotRebuild) {
    const fs::path path = testing::CorpusDir() / "negative" / "derived" / "derived-random-page__mvocp-bbs__data.mdb";
    if (!fs::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    // The file is used where it lies, as nothing here patches it.
    testing::ExpectCheckAndCompactionAgree(path.string());
    const auto db = Database::Open(path.string());
    const CheckReport report = CheckDatabase(*db);
    // The definition still counts one row, but its bytes are overwritten, so writing the tables
    // anew cannot bring it back.
    EXPECT_TRUE(report.damaged_beyond_rebuild());
    bool named = false;
    // The same finding must be damage, be marked as not rebuilt, and give both counts. Matching
    // these in separate findings would not be enough.
    for (const CheckFinding& f : report.findings)
        named |= f.severity == FindingSeverity::kDamage && !f.rebuilt_by_compaction &&
                 f.message.find("'forumconfig' counts 1 rows, the data pages hold 0") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace jet
