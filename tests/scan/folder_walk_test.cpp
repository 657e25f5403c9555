#include "scan/folder_walk.h"

#include "../platform/file_system_fixture.h"
#include "job/run_state.h"
#include "platform/program_dir.h"
#include "job/database_list.h"
#include "scan_tree.h"
#include "scan_test_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class FolderWalkTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_savedProgramDir = g_strProgramDir;
        MakeFolder(Path("program"));
        g_strProgramDir = Path("program") + "\\";
        SetScanRunning(1);
        m_window.SetListLayout(ListLayout::Scan);  // as the scan start leaves it
    }
    void TearDown() override {
        SetScanRunning(0);
        g_strProgramDir = m_savedProgramDir;
        TempFolderTest::TearDown();
    }

    ScanJob Walk(const std::string& root) {
        ScanJob job;
        job.pDlg = &m_window;
        job.strFolder = root;
        job.dwStartTick = GetTickCount();
        WalkFolder(job);
        return job;
    }

    std::vector<std::string> RowPaths() const { return m_window.RowPaths(); }

    static std::set<std::string> AsSet(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

    std::vector<std::string> ListedPaths() const {
        std::vector<std::string> paths;
        for (const DatabaseListRecord& r : ReadDatabaseList(g_strProgramDir).records) paths.push_back(r.strPath);
        return paths;
    }

    ScanTestWindow m_window;
    std::string m_savedProgramDir;
};

TEST_F(FolderWalkTest, FindsJet4FilesByContentAndCountsEveryFile) {
    const std::string root = Path("web");
    MakeFolder(root);
    MakeFolder(root + "\\sub");
    MakeFolder(root + "\\sub\\deeper");
    MakeJetFile(root + "\\exact.mdb", 90112);                 // not strictly larger
    MakeJetFile(root + "\\big.mdb", 90113);                   // the smallest database
    MakeJetFile(root + "\\jet3.mdb", 100000, 20, 0);          // Jet 3
    MakeJetFile(root + "\\ace.mdb", 100000, 20, 2);           // later format
    MakeJetFile(root + "\\notes.txt", 100000);                // a database whatever its name
    MakeJetFile(root + "\\sub\\high.dat", 100000, 23, 0x5A);  // byte 23 is not compared
    MakeJetFile(root + "\\sub\\deeper\\数据.mdb", 200000);
    WriteBytes(root + "\\sub\\plain.mdb", std::string(100000, 'x'));
    WriteBytes(root + "\\empty.mdb", "");

    const ScanJob job = Walk(root);

    EXPECT_EQ(job.nFilesScanned, 9u);
    EXPECT_EQ(job.nDatabasesFound, 4u);
    const std::set<std::string> databases = {root + "\\big.mdb", root + "\\notes.txt", root + "\\sub\\high.dat",
                                             root + "\\sub\\deeper\\数据.mdb"};
    EXPECT_EQ(AsSet(RowPaths()), databases);
    // Rows are numbered from 1 in the order found, and the list file holds them in that order.
    EXPECT_EQ(ListedPaths(), RowPaths());
    for (size_t index = 0; index < m_window.Rows().size(); ++index) {
        const std::vector<std::string> cells = m_window.Rows()[index];
        EXPECT_EQ(cells[0], std::to_string(index + 1));
        EXPECT_EQ(cells[4], root + "\\" +
                                (cells[1] == "数据.mdb"   ? "sub\\deeper\\"
                                 : cells[1] == "high.dat" ? "sub\\"
                                                          : "") +
                                cells[1]);
        EXPECT_EQ(cells[3].size(), 19u) << "last-write time " << cells[3];
        if (cells[1] == "big.mdb") {
            EXPECT_EQ(cells[2], "88 KB");
        }
    }
    // One progress text per file and one more per database.
    EXPECT_EQ(m_window.StatusTexts().size(), 9u + 4u);
}

TEST_F(FolderWalkTest, EveryWayOfWritingTheRootWalksTheSameFiles) {
    MakeFolder(Path("web"));
    MakeFolder(Path("web\\site"));
    MakeJetFile(Path("web\\site\\a.mdb"), 100000);
    const std::string expected = Path("web\\site\\a.mdb");
    const std::string base = Path("web");
    for (const std::string& root :
         {base + "\\site", base + "\\site\\", base + "\\site\\*", base + "\\\\site", base + "\\\\site\\\\"}) {
        ScanTestWindow window;
        window.SetListLayout(ListLayout::Scan);
        ScanJob job;
        job.pDlg = &window;
        job.strFolder = root;
        WalkFolder(job);
        EXPECT_EQ(job.nFilesScanned, 1u) << root;
        ASSERT_EQ(window.Rows().size(), 1u) << root;
        EXPECT_EQ(window.RowPaths(), std::vector<std::string>{expected}) << root;
    }
}

TEST_F(FolderWalkTest, MissingRootFindsNothing) {
    const ScanJob job = Walk(Path("no such folder"));
    EXPECT_EQ(job.nFilesScanned, 0u);
    EXPECT_EQ(m_window.Snapshot().calls, std::vector<std::string>{"SetListLayout(scan)"});
}

TEST_F(FolderWalkTest, TemporaryEntriesAreNeitherEnteredNorCounted) {
    const std::string root = Path("web");
    MakeFolder(root);
    MakeFolder(root + "\\tempdir");
    MakeJetFile(root + "\\tempdir\\inside.mdb", 100000);
    MakeJetFile(root + "\\temp.mdb", 100000);
    MakeJetFile(root + "\\kept.mdb", 100000);
    ASSERT_TRUE(SetFileAttributesA((root + "\\tempdir").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
    ASSERT_TRUE(SetFileAttributesA((root + "\\temp.mdb").c_str(), FILE_ATTRIBUTE_TEMPORARY));
    if ((GetFileAttributesA((root + "\\temp.mdb").c_str()) & FILE_ATTRIBUTE_TEMPORARY) == 0)
        GTEST_SKIP() << "this file system keeps no temporary attribute (Wine keeps only hidden "
                        "and system); ClassifyWalkEntry's table covers the rule";

    const ScanJob job = Walk(root);
    EXPECT_EQ(job.nFilesScanned, 1u);
    EXPECT_EQ(RowPaths(), std::vector<std::string>{root + "\\kept.mdb"});
}

TEST_F(FolderWalkTest, DatabasesThatOtherProgramsHoldOpenAreListed) {
    const std::string root = Path("web");
    MakeFolder(root);
    MakeJetFile(root + "\\site.mdb", 100000);    // as the web site holds it: reading and writing
    MakeJetFile(root + "\\moving.mdb", 100000);  // held by one that may delete or rename it
    MakeJetFile(root + "\\locked.mdb", 100000);  // held exclusively: its header cannot be read
    FileHolder site(root + "\\site.mdb", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    FileHolder mover(root + "\\moving.mdb", GENERIC_READ | DELETE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    FileHolder exclusive(root + "\\locked.mdb", GENERIC_READ, 0);
    ASSERT_TRUE(site.Held() && mover.Held() && exclusive.Held());

    const ScanJob job = Walk(root);
    EXPECT_EQ(job.nFilesScanned, 3u);
    std::vector<std::string> listed = RowPaths();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{root + "\\moving.mdb", root + "\\site.mdb"}));
}

TEST_F(FolderWalkTest, FilesACompactionMakesOnItsWayAreNeverListed) {
    const std::string root = Path("web");
    MakeFolder(root);
    for (const char* name : {"site.mdb", "site.mdb.compacted-4242", ".site.mdb.compacted-4242.partial-4242",
                             ".site.mdb.compacted-4242.partial-4242-2", "site.mdb.replaced-4242"})
        MakeJetFile(root + "\\" + name, 100000);
    MakeJetFile(root + "\\site.mdb.compacted-x", 100000);  // not a name of ours: a database like any

    Walk(root);
    std::vector<std::string> listed = RowPaths();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{root + "\\site.mdb", root + "\\site.mdb.compacted-x"}));
}

TEST_F(FolderWalkTest, ADatabaseAKilledRunSetAsideGetsItsNameBackAndIsListed) {
    // Killed between setting the database aside and giving its name to the compacted copy; no
    // process has this id. Left out of the list, no later run would give it its name back.
    const std::string dead = "4294967290";
    const std::string root = Path("web");
    MakeFolder(root);
    MakeJetFile(root + "\\site.mdb.replaced-" + dead, 100000);
    MakeJetFile(root + "\\site.mdb.compacted-" + dead, 90000);
    const std::string before = ReadBytes(root + "\\site.mdb.replaced-" + dead);
    MakeJetFile(root + "\\other.mdb", 100000);
    MakeJetFile(root + "\\other.mdb.replaced-" + dead, 100000);  // its replacement is in place: left as it is

    const ScanJob job = Walk(root);
    std::vector<std::string> listed = RowPaths();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{root + "\\other.mdb", root + "\\site.mdb"}));
    EXPECT_EQ(job.nFilesScanned, 2u);
    EXPECT_TRUE(ReadBytes(root + "\\site.mdb") == before);
    // What else the killed run left is the next compaction's to put right.
    EXPECT_THAT(FolderEntries(root), ::testing::UnorderedElementsAre("site.mdb", "site.mdb.compacted-" + dead,
                                                                     "other.mdb", "other.mdb.replaced-" + dead));
}

TEST_F(FolderWalkTest, StopCompletesTheDatabaseInHandAndExaminesNothingAfter) {
    const std::string root = Path("web");
    MakeFolder(root);
    for (const char* folder : {"\\a", "\\b", "\\a\\c"}) MakeFolder(root + folder);
    for (const char* folder : {"", "\\a", "\\b", "\\a\\c"})
        for (int i = 0; i < 4; ++i) {
            MakeJetFile(root + folder + "\\db" + std::to_string(i) + ".mdb", 100000);
            WriteBytes(root + folder + "\\page" + std::to_string(i) + ".asp", "<% %>");
        }

    ScanJob* walking = nullptr;
    uint32_t filesAtStop = 0;
    m_window.onInsertRow = [&](int) {
        filesAtStop = walking->nFilesScanned;
        SetScanRunning(0);
    };
    ScanJob job;
    job.pDlg = &m_window;
    job.strFolder = root;
    walking = &job;
    WalkFolder(job);

    EXPECT_EQ(job.nDatabasesFound, 1u);
    EXPECT_EQ(job.nFilesScanned, filesAtStop);
    ASSERT_EQ(m_window.Rows().size(), 1u);
    const std::vector<std::string> cells = m_window.Rows()[0];
    for (const std::string& cell : cells) EXPECT_FALSE(cell.empty());
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{cells[4]});
    // The database's own progress text came after its row.
    EXPECT_EQ(m_window.StatusTexts().size(), filesAtStop + 1u);

    // A walk started after the stop touches nothing, not even its folder text.
    ScanJob later;
    later.pDlg = &m_window;
    later.strFolder = root;
    WalkFolder(later);
    EXPECT_EQ(later.strFolder, root);
    EXPECT_EQ(later.nFilesScanned, 0u);
}

TEST_F(FolderWalkTest, BackupRootOnDriveDIsNeverEntered) {
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string inBackup = "D:\\vyn_mdb_backup\\qv-scan-" + tag;
    const std::string sibling = "D:\\VYN_MDB_BACKUP-qv-scan-" + tag;  // begins with the 17 characters
    const std::string almost = "D:\\vyn_mdb_backu-qv-scan-" + tag;    // only the first 16
    MakeFolder("D:\\vyn_mdb_backup");  // shared with other tests: only our sub-folder goes away
    for (const std::string& folder : {inBackup, sibling, almost}) {
        MakeFolder(folder);
        MakeJetFile(folder + "\\site.mdb", 100000);
    }

    const ScanJob inside = Walk(inBackup);
    EXPECT_EQ(inside.nFilesScanned, 0u) << "a root inside the backup tree yields nothing";

    Walk("D:\\");
    std::set<std::string> found;
    for (const std::string& path : RowPaths()) found.insert(Lower(path));
    EXPECT_TRUE(found.count(Lower(almost + "\\site.mdb")));
    for (const std::string& path : found) EXPECT_NE(path.rfind("d:\\vyn_mdb_backup", 0), 0u) << path;

    for (const std::string& folder : {inBackup, sibling, almost}) RemoveScanTree(folder);
}

}  // namespace
