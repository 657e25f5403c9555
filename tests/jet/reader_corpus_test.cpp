// Every database of the shared corpus: jetdump against mdbtools' mdb-tables/mdb-export, row
// counts against the shipped Jackcess results, passwords, encryption and refusals by name.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "jet/catalog/database.h"
#include "jet/core/error.h"
#include "jet/table/data_page.h"
#include "canonical_dump.h"
#include "compact_fixture.h"
#include "memory_file.h"
#include "sha256.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

// Makes one shell word of any text. Nothing is special inside single quotes but the quote itself,
// so that one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The status is the one pclose gives, not the plain exit code: 0 still means success, but other
// codes have to be taken out with WEXITSTATUS. It stays -1 when the command could not be started.
struct Output {
    int status = -1;
    std::string out;
};

// Runs the command through the shell and collects its standard output as raw bytes, NULs included.
// Error output is dropped so that it cannot mix with the text being compared.
Output Capture(const std::string& command) {
    Output r;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // Comes after the output is read to its end; pclose waits for the command, and closing earlier
    // could cut its writing short.
    r.status = pclose(p);
    return r;
}

// A newline at the end of the text makes no extra empty line, so command output gives exactly one
// element for each line printed.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(testing::CorpusDir() / "real"))
            GTEST_SKIP() << "corpus not found at " << testing::CorpusDir();
    }

    // A missing program makes the shell return a nonzero status, so this needs no search of the
    // path.
    static bool HaveMdbtools() { return Capture("mdb-export --version").status == 0; }

    // Decompresses the generated files once for the whole run.
    static const std::vector<fs::path>& Generated() {
        // The lambda runs on the first call only, and later tests share its list. The process id
        // in the folder name keeps runs at the same time out of each other's files.
        static std::vector<fs::path> files = [] {
            std::vector<fs::path> out;
            const fs::path dir = fs::temp_directory_path() / ("jet_reader_corpus_" + std::to_string(::getpid()));
            fs::create_directories(dir);
            for (const auto& e : fs::directory_iterator(testing::CorpusDir() / "generated")) {
                if (e.path().extension() != ".gz") continue;
                // The stem drops only the .gz, so g05_indexes_v2000.mdb.gz becomes
                // g05_indexes_v2000.mdb, the name that tests and expected hashes go by.
                const fs::path dst = dir / e.path().stem();
                // A file that gzip fails on is left out of the list; the tests' minimum counts
                // notice when too many are missing.
                if (std::system(("gzip -dc " + Quote(e.path().string()) + " > " + Quote(dst.string())).c_str()) == 0)
                    out.push_back(dst);
            }
            std::sort(out.begin(), out.end());
            // An exit handler takes no captures, so the folder name is worked out again from the
            // process id and must be spelled as above. The error_code form keeps a failed removal
            // from throwing while the process exits.
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(fs::temp_directory_path() / ("jet_reader_corpus_" + std::to_string(::getpid())), ec);
            });
            return out;
        }();
        return files;
    }

    static std::vector<fs::path> Real() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(testing::CorpusDir() / "real"))
            if (e.path().extension() == ".mdb") out.push_back(e.path());
        // Directory order is unspecified; sorting makes runs visit the files in the same order.
        std::sort(out.begin(), out.end());
        return out;
    }

    // jetdump and mdbtools agree on the table lists and on every table mdb-export can export.
    static void ExpectSameAsMdbtools(const fs::path& file) {
        SCOPED_TRACE(file.filename().string());
        const std::string db = Quote(file.string());
        // Quote turns an empty password into '', so the option is still followed by a value and
        // does not swallow the file name.
        const std::string pw = " --password " + Quote(testing::CorpusPassword(file.filename().string())) + " ";
        const std::string jetdump = Quote(JETDUMP_PATH) + " ";
        // First the user tables alone, then the list with the system tables, each in the form its
        // own tool expects.
        for (const std::string system : {"", "-S"}) {
            // The C locale keeps the user's language settings from changing the text that is
            // compared.
            const Output expected = Capture("LC_ALL=C mdb-tables -1 " + system + " " + db);
            const Output actual = Capture(jetdump + "tables " + (system.empty() ? "" : "--system") + pw + db);
            EXPECT_EQ(actual.status, 0);
            EXPECT_EQ(actual.out, expected.out) << "tables " << system;
        }
        // The names come from mdbtools' list with the system tables, so those are exported and
        // compared as well.
        for (const std::string& table : Lines(Capture("LC_ALL=C mdb-tables -1 -S " + db).out)) {
            const Output expected = Capture("LC_ALL=C mdb-export " + db + " " + Quote(table));
            if (expected.status != 0) continue;  // a table mdbtools cannot export
            const Output actual = Capture(jetdump + "export" + pw + db + " " + Quote(table));
            EXPECT_EQ(actual.status, 0) << table;
            // Compared as a bool on purpose: EXPECT_EQ would print both exports in full, while the
            // sizes are enough to start looking.
            EXPECT_TRUE(actual.out == expected.out) << "export of " << table << " differs (" << actual.out.size()
                                                    << " bytes, mdb-export " << expected.out.size() << ")";
        }
    }

    // Row counts of the user tables as Jackcess reported them: "<sha256> <rows> <user|system> <name>".
    static std::map<std::string, std::size_t> JackcessRowCounts(const fs::path& file) {
        // A missing hash file reads as no lines and gives an empty map, which the caller has to
        // refuse.
        std::map<std::string, std::size_t> counts;
        std::ifstream in(testing::CorpusDir() / "generated" / "expected" /
                         (file.filename().string() + ".jackcess.hash"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string sha, kind, name;
            std::size_t rows;
            // The name is the rest of the line and not one more word, since table names may hold
            // spaces: "ab12 3 user Order Details" gives 3 rows for Order Details. System tables
            // are passed over.
            if (f >> sha >> rows >> kind && kind == "user" && std::getline(f >> std::ws, name)) counts[name] = rows;
        }
        return counts;
    }
};

TEST_F(Corpus, RealFilesMatchMdbExport) {
    if (!HaveMdbtools()) GTEST_SKIP() << "mdb-export (mdbtools) is not installed";
    const auto files = Real();
    // Without a lower bound an empty or half-copied corpus would pass, as the loop would have
    // nothing to compare.
    ASSERT_GT(files.size(), 50u);
    for (const auto& f : files) ExpectSameAsMdbtools(f);
}

TEST_F(Corpus, GeneratedFilesMatchMdbExportAndJackcessRowCounts) {
    if (!HaveMdbtools()) GTEST_SKIP() << "mdb-export (mdbtools) is not installed";
    const auto& files = Generated();
    ASSERT_GT(files.size(), 10u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        // g14: Jackcess left moved rows' old copies behind flagged 0x8000; mdbtools shows them
        // again, so only the Jackcess counts (which match the definitions) apply there.
        if (f.filename().string().rfind("g14_", 0) != 0) ExpectSameAsMdbtools(f);
        const auto db = Database::Open(f.string());
        const auto expected = JackcessRowCounts(f);
        ASSERT_FALSE(expected.empty());
        std::map<std::string, std::size_t> actual;
        for (const auto* o : db->tables(false)) {
            const TableDef& t = db->table_at(o->id);
            std::size_t n = 0;
            db->ForEachRow(t, [&](const RowRef& r) {
                // The values are not looked at here; decoding makes a row that cannot be read
                // throw and fail the test.
                db->DecodeRow(t, r);
                ++n;
            });
            // Ties the scan to the count stored in the table definition. The map comparison below
            // ties it to Jackcess and also notices tables that only one side has.
            EXPECT_EQ(n, t.num_rows) << o->name;
            actual[o->name] = n;
        }
        EXPECT_EQ(actual, expected);
    }
}

// Our values in the corpus' canonical dump form hash like the shipped Jackcess dumps (or the
// mdb-reader ones where Jackcess could not open the file) for every user table.
TEST_F(Corpus, UserTablesHashLikeTheShippedDumps) {
    std::vector<fs::path> files = Real();
    const auto& generated = Generated();
    files.insert(files.end(), generated.begin(), generated.end());
    std::size_t compared = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const fs::path real_expected = testing::CorpusDir() / "real" / "expected";
        // The presence of a Jackcess hash under real decides the folder for both kinds of hash;
        // without one, both are looked for under generated.
        const fs::path dir = fs::exists(real_expected / (f.filename().string() + ".jackcess.hash"))
                                 ? real_expected
                                 : testing::CorpusDir() / "generated" / "expected";
        std::vector<std::pair<std::string, std::string>> expected;  // name, sha256
        // The order matters: the second source is read only if the first names no user table, so
        // hashes of the two are not mixed for one file.
        for (const char* oracle : {".jackcess.hash", ".mdbreader.hash"}) {
            std::ifstream in(dir / (f.filename().string() + oracle));
            for (std::string line; std::getline(in, line);) {
                std::istringstream fields(line);
                std::string sha, rows, kind, name;
                // The row count is read only to get past it, so it may stay a string.
                if (fields >> sha >> rows >> kind && kind == "user" && std::getline(fields >> std::ws, name))
                    expected.emplace_back(name, sha);
            }
            if (!expected.empty()) break;
        }
        const auto db = Database::Open(f.string(), testing::CorpusPassword(f.filename().string()));
        // Checked besides the hashes because the loop below visits only expected tables and would
        // not notice one that has no hash.
        EXPECT_EQ(db->tables(false).size(), expected.size());
        for (const auto& [name, sha] : expected) {
            EXPECT_EQ(testing::Sha256Hex(testing::CanonicalSection(*db, name, "user")), sha) << name;
            ++compared;
        }
    }
    // Guards against a run that finds few hash files and so compares next to nothing.
    EXPECT_GT(compared, 160u);
}

// Overflowed rows come where their data lies, with their header's address, however many there
// are and in whatever order their pointers lead; slots flagged 0x8000 that no live row leads to
// are never rows. Rows of a 23,581-row table are turned into headers pointing at other rows
// (their targets), in rising and in falling order, with a second header for some targets and
// unreferenced 0x8000 slots besides; the expected scan is worked out from the original one.
TEST_F(Corpus, OverflowedRowsComeWhereTheirDataLies) {
    fs::path file;
    for (const fs::path& f : Generated())
        if (f.filename() == "g05_indexes_v2000.mdb") file = f;
    ASSERT_FALSE(file.empty());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<RowPointer> rows;
    std::uint32_t tdef = 0;
    {
        const auto db = Database::Open(std::make_unique<testing::MemoryFile>(bytes));
        const TableDef& t = db->table("EventLog");
        // The definition's page number outlives this database object and finds the same table
        // again in the patched copies.
        tdef = t.page;
        db->ForEachRow(t, [&](const RowRef& r) {
            // Address and location are equal when a row has not overflowed. The patches rely on
            // that, since they turn any of these rows into headers or targets. A failed ASSERT
            // here leaves only the lambda, not the test.
            ASSERT_EQ(r.address, r.location);
            rows.push_back(r.address);
        });
    }
    // Keeps the index ranges used below apart: headers and stale slots stay under 14000, while the
    // falling targets, the last 5000 rows, start above 15000.
    ASSERT_GT(rows.size(), 20000u);
    const std::size_t n = rows.size();
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::size_t>> pointers;  // (header, target) as indexes into rows
        std::vector<std::size_t> stale;                             // 0x8000 slots nobody points at
    };
    Case rising{"rising", {}, {}}, falling{"falling", {}, {}};
    // Each even row up to 11998 leads to the odd row after it: 0 to 1, 2 to 3.
    for (std::size_t i = 0; i < 6000; ++i) rising.pointers.push_back({2 * i, 2 * i + 1});
    // The first row leads to the last, the second to the one before it, so the targets fall while
    // the headers rise.
    for (std::size_t i = 0; i < 5000; ++i) falling.pointers.push_back({i, n - 1 - i});
    // These targets already have a header: row 6001 leads to n - 8, which row 7 leads to as well.
    for (std::size_t i = 0; i < 50; ++i)
        falling.pointers.push_back({6000 + i, n - 1 - 7 * i});  // a later second header
    // The rising case takes its stale slots 5000 further on, from 12000, because its pointers use
    // the rows up to 11999.
    for (std::size_t i = 7000; i < 9000; i += 3) falling.stale.push_back(i), rising.stale.push_back(i + 5000);
    for (const Case& c : {rising, falling}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> patched = bytes;
        // The row table starts at byte 14 of the page with two bytes for each row: page 3 row 2
        // has its slot at 12288 + 14 + 4 = 12306.
        auto slot = [&](RowPointer at) { return std::size_t{at.page} * 4096 + 14 + 2 * std::size_t{at.row}; };
        // Both flags lie in the high byte, the second of the slot, so the row's offset in the low
        // bits is left alone.
        auto flag = [&](RowPointer at, std::uint16_t f) { patched[slot(at) + 1] |= std::uint8_t(f >> 8); };
        std::map<std::size_t, std::size_t> header_of;  // target -> first header
        std::vector<bool> gone(n);
        for (const auto& [h, t] : c.pointers) {
            const RowPointer at = rows[h];
            // Only the low 13 bits of a slot are the offset of the row in its page; the flags sit
            // above them.
            const std::size_t start = (patched[slot(at)] | patched[slot(at) + 1] << 8) & 0x1FFF;
            const std::uint32_t to = rows[t].ToU32();
            // The pointer, low byte first, replaces the first four bytes of the old row. The slot
            // still covers the rest of the row, which a reader must not take for data.
            for (int k = 0; k < 4; ++k) patched[std::size_t{at.page} * 4096 + start + k] = std::uint8_t(to >> (8 * k));
            flag(at, 0x4000);
            flag(rows[t], 0x8000);
            // emplace keeps the first header of a target, so a later second header changes nothing
            // here. It is still marked gone, as its own row no longer exists.
            header_of.emplace(t, h);
            gone[h] = true;
        }
        for (const std::size_t i : c.stale) {
            flag(rows[i], 0x8000);
            gone[i] = true;
        }
        std::vector<std::pair<RowPointer, RowPointer>> want;  // (address, location)
        // Built in the order of the original scan. In the rising case row 0 gives nothing, row 1
        // gives the pair of address 0 and location 1, and a row that no patch touched gives itself
        // twice.
        for (std::size_t i = 0; i < n; ++i) {
            if (auto it = header_of.find(i); it != header_of.end())
                want.push_back({rows[it->second], rows[i]});
            else if (!gone[i])
                want.push_back({rows[i], rows[i]});
        }
        std::vector<std::pair<RowPointer, RowPointer>> got;
        const auto db = Database::Open(std::make_unique<testing::MemoryFile>(patched));
        const TableDef& t = db->table_at(tdef);
        db->ForEachRow(t, [&](const RowRef& r) {
            got.push_back({r.address, r.location});
            // The bytes handed out have to be those stored at the location, not what is left at
            // the header's address.
            const Bytes stored = RowBytes(*db->page(r.location.page), r.location.page, r.location.row);
            ASSERT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), stored.begin(), stored.end()));
        });
        EXPECT_EQ(got.size(), want.size());
        // The order counts too. A bool comparison keeps a failure from printing thousands of
        // pairs.
        EXPECT_TRUE(got == want);
    }
}

// A read failure surfaces as kIo from open or from the table scan, never as damage or a crash.
TEST_F(Corpus, ReadErrorsSurfaceAsIoErrors) {
    std::ifstream in(testing::CorpusDir() / "real" / "jackcess__testV2000.mdb", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u * 4096);
    // The points lie in the first page, inside page 2, at the start of page 6, a third of the way
    // in and at the last page, so both opening and scanning meet a failure.
    for (std::uint64_t fail_at : {std::uint64_t(10), std::uint64_t(2 * 4096 + 5), std::uint64_t(6 * 4096),
                                  std::uint64_t(bytes.size() / 3), std::uint64_t(bytes.size() - 4096)}) {
        SCOPED_TRACE(fail_at);
        auto file = std::make_unique<testing::MemoryFile>(bytes);
        // Set before the file is handed over, as the database owns it from then on.
        file->fail_reads_from = fail_at;
        try {
            const auto db = Database::Open(std::move(file));
            for (const auto* o : db->tables(true)) {
                const TableDef& t = db->table_at(o->id);
                db->ForEachRow(t, [&](const RowRef& r) { db->DecodeRow(t, r); });
            }
            // Only pages nothing reads may lie past the failure point.
            EXPECT_GT(fail_at, 6u * 4096) << "the header and the catalog were read although reads fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kIo) << e.what();
        }
    }
}

// A file cut short while it is open (it is read through a map) ends the reading of the pages
// past its new end in an error, never in a crash or in rows read as zeros without a word.
TEST_F(Corpus, FileCutShortWhileOpenIsAnError) {
    testing::TempDir dir;
    // Works on a copy, because the test cuts the file itself.
    const std::string path = testing::CopyFromCorpus("real/jackcess__testV2000.mdb", dir);
    const auto db = Database::Open(path);
    // Done after opening, so the database still goes by the old page count while only the first 8
    // pages, 32768 bytes, are left.
    fs::resize_file(path, 8 * 4096);
    bool failed = false;
    try {
        for (const auto* o : db->tables(true)) {
            const TableDef& t = db->table_at(o->id);
            db->ForEachRow(t, [&](const RowRef& r) { db->DecodeRow(t, r); });
        }
    } catch (const Error& e) {
        failed = true;
        // Both codes are right: the lost pages may fail to read, or may read as zeros that no page
        // check accepts.
        EXPECT_TRUE(e.code() == ErrorCode::kIo || e.code() == ErrorCode::kCorrupt) << e.what();
    }
    EXPECT_TRUE(failed);
    // From the first page of zeros on, every page read fails.
    EXPECT_THROW(db->page(db->page_count() - 1), Error);
}

TEST_F(Corpus, SchemaShowsColumnsAndIndexes) {
    const Output r =
        Capture(Quote(JETDUMP_PATH) + " schema " +
                Quote((testing::CorpusDir() / "real" / "jackcess__indexTestV2000.mdb").string()) + " Table1");
    EXPECT_EQ(r.status, 0);
    // The strings end in a newline, so each must match to the end of its line, and further words
    // after the index flags would fail the test.
    for (const char* line : {"column 1 id: Long Integer fixed\n", "column 4 data: Text (50) compressed\n",
                             "index PrimaryKey: real 1, (id) primary unique required\n",
                             "index Table2Table1: real 2, (otherfk1) foreign\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

TEST_F(Corpus, PasswordIsAnAccessRight) {
    for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
             {"mdb-reader__V2000_with-password.mdb", "password"}, {"ucanaccess__password.mdb", "ucanaccess"}}) {
        const std::string path = (testing::CorpusDir() / "real" / name).string();
        // No password, one that for the first file differs only in case, and the right one with a
        // letter added, which a comparison of only the leading characters would accept.
        for (const std::string& wrong : {std::string(), std::string("Password"), password + "x"}) {
            try {
                Database::Open(path, wrong);
                ADD_FAILURE() << name << " opened with \"" << wrong << "\"";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::kBadPassword) << e.what();
                if (password != "password") {  // that one is a word of the message itself
                    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
                }
            }
        }
        const auto db = Database::Open(path, password);
        EXPECT_TRUE(db->header().has_password);
        EXPECT_FALSE(db->objects().empty());
        const Output refused = Capture(Quote(JETDUMP_PATH) + " tables " + Quote(path));
        // jetdump gets no password here and has to report the refusal by exit code 2, taken out of
        // the wait status.
        EXPECT_EQ(WEXITSTATUS(refused.status), 2);
    }
    const auto plain = Database::Open((testing::CorpusDir() / "real" / "mdb-reader__V2000_no-password.mdb").string());
    EXPECT_FALSE(plain->header().has_password);
    const auto encrypted = Database::Open((testing::CorpusDir() / "real" / "jackcessencrypt__db-enc.mdb").string());
    // Encryption and password are separate: this file is encrypted and yet opens without one.
    EXPECT_TRUE(encrypted->header().encrypted());
    EXPECT_FALSE(encrypted->tables(false).empty());
}

TEST_F(Corpus, NegativeFilesAreRefusedByName) {
    const fs::path neg = testing::CorpusDir() / "negative";
    // The content decides and not the extension: among the .mdb files here are some refused as
    // kAce, kJet3 or kNotJet.
    const std::map<std::string, ErrorCode> expected = {
        {"jackcess__empty2007.accdb", ErrorCode::kAce},
        {"jackcess__empty2010.accdb", ErrorCode::kAce},
        {"jackcess__empty2016.accdb", ErrorCode::kAce},
        {"jackcess__empty2019.accdb", ErrorCode::kAce},
        {"jackcess__testV1997.mdb", ErrorCode::kJet3},
        {"jackcessencrypt__db97-enc.mdb", ErrorCode::kJet3},
        {"jackcessencrypt__money2001.mny", ErrorCode::kMsisam},
        {"javastudio-aspcms__data.mdb", ErrorCode::kAce},
        {"mdb-reader__ASampleDatabase.accdb", ErrorCode::kAce},
        {"mdb-reader__office-agile-4.2.accdb", ErrorCode::kAce},
        {"mdbtestdata__nwind.mdb", ErrorCode::kJet3},
        {"node-adodb__node-adodb.ldb", ErrorCode::kNotJet},
        {"psc-brennfleck__db1.mdb", ErrorCode::kJet3},
        {"sv08-config__data.mdb", ErrorCode::kNotJet},
        {"sv08-config__lock.mdb", ErrorCode::kNotJet},
        {"ucanaccess__badDb.accdb", ErrorCode::kAce},
        {"ucanaccess__charsetGBK.mdb", ErrorCode::kJet3},
        {"ucanaccess__corrupted.accdb", ErrorCode::kAce},
        {"derived/derived-bad-version-byte__tika__testAccess2_2000.mdb", ErrorCode::kUnknownVersion},
        {"derived/derived-header-page-only__northwind-gl__Northwind.mdb", ErrorCode::kCorrupt},
        {"derived/derived-zeroed-page2__jackcess__test2V2000.mdb", ErrorCode::kCorrupt},
    };
    for (const auto& [name, code] : expected) {
        SCOPED_TRACE(name);
        // Checked first so that a file missing from the corpus shows as such and not as a wrong
        // error code.
        ASSERT_TRUE(fs::exists(neg / name));
        try {
            Database::Open((neg / name).string());
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), code) << e.what();
        }
        const Output r = Capture(Quote(JETDUMP_PATH) + " tables " + Quote((neg / name).string()));
        EXPECT_EQ(WEXITSTATUS(r.status), 2);
    }
    // Damaged Jet 4 files: opening or reading some table fails with kCorrupt, never a crash.
    for (const std::string name :
         {"derived/derived-truncated__jackcess__testV2000.mdb", "derived/derived-random-page__mvocp-bbs__data.mdb"}) {
        SCOPED_TRACE(name);
        bool failed = false;
        try {
            const auto db = Database::Open((neg / name).string());
            for (const auto* o : db->tables(true)) {
                // The inner try lets the scan go on after a damaged table, so the error code is
                // checked for every table that fails and not just the first.
                try {
                    const TableDef& t = db->table_at(o->id);
                    db->ForEachRow(t, [&](const RowRef& r) { db->DecodeRow(t, r); });
                } catch (const Error& e) {
                    EXPECT_EQ(e.code(), ErrorCode::kCorrupt) << e.what();
                    failed = true;
                }
            }
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kCorrupt) << e.what();
            failed = true;
        }
        // Only the truncated file has to fail. In the other one the scan may finish without an
        // error, and then nothing more is asked of it.
        if (name.find("truncated") != std::string::npos) {
            EXPECT_TRUE(failed);
        }
    }
}

}  // namespace
}  // namespace jet
