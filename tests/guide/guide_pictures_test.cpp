// The user guide's walk-through on the real windows, with corpus databases under the names web
// sites give them: the settings dialog with two roots, the main window after a scan, a
// compaction held at one database, and the finished compaction with a row of each kind. Each
// step is checked, the main window fits the screen and its columns show their texts whole, and
// each window is pictured: into the folder QV_GUIDE_PICTURES names (a Windows path;
// scripts/guide-pictures turns the pictures into the guide's), otherwise into a temporary
// folder. Run at 96 DPI and, in a Wine prefix of its own, at 144 DPI: the pictures taken at
// another DPI than 96 carry it in their names ("scanned-144dpi"). Built as Quorvelline.exe in a
// folder of its own, so its scandir.txt and MdbFile.db are nobody else's.
#include "../app/main_window_fixture.h"
#include "app/config_dialog.h"
#include "app/config_dialog_ids.h"
#include "compact/compact_rules.h"
#include "compact/run_record.h"
#include "job/run_state.h"
#include "job/worker_slot.h"
#include "window_picture.h"

#include <windows.h>
#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kSites[] = "D:\\wwwroot";
const std::string kNews = "D:\\wwwroot\\www.example.com\\data\\news.mdb";
const std::string kProducts = "D:\\wwwroot\\www.example.com\\data\\产品库.mdb";
const std::string kMembers = "D:\\wwwroot\\www.example.com\\会员\\#member.asa";
const std::string kForum = "D:\\wwwroot\\bbs.example.com\\数据库\\#论坛数据.asp";
const std::string kGuestbook = "D:\\wwwroot\\bbs.example.com\\guestbook\\留言本.mdb";
const std::string kOldForum = "D:\\wwwroot\\bbs.example.com\\old\\旧版论坛.mdb";
const char kRoots[] = "D:\\wwwroot\\www.example.com\r\nD:\\wwwroot\\bbs.example.com";

using Row = std::vector<std::string>;

class GuidePictures : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
        ASSERT_TRUE(CopyFileA(IISRESET_PATH, (m_programDir + "iisreset.exe").c_str(), FALSE));
        RemoveTree(kSites);  // left by a run that died
        const char* out = std::getenv("QV_GUIDE_PICTURES");
        m_pictures = out && *out ? out : m_folder;
        CreateDirectoryA(m_pictures.c_str(), nullptr);
    }
    void TearDown() override {
        SetCompactRunning(0);
        CompactWorker().WaitProcessingMessages();
        m_dialog.reset();
        RemoveTree(kSites);
        if (!m_backupFolder.empty()) RemoveTree(m_backupFolder);
        DeleteFileA((m_programDir + "scandir.txt").c_str());
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
        MainWindowTest::TearDown();
    }

    static void Place(const std::string& corpusName, const std::string& path) {
        for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(CorpusFile(corpusName).c_str(), path.c_str(), FALSE)) << path;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // the corpus is read-only
    }

    // The list view's rows by their path column (the walk's order is the file system's).
    std::map<std::string, Row> RowsByPath(int columns) const {
        std::map<std::string, Row> rows;
        for (const Row& row : ListRows(columns)) rows[row.back()] = row;
        return rows;
    }
    static int Dpi() {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        return dpi;
    }
    void Picture(HWND hwnd, const char* name) {
        const std::string file = name + (Dpi() == 96 ? std::string() : "-" + std::to_string(Dpi()) + "dpi");
        const WindowPicture picture = SaveWindowPicture(hwnd, m_pictures + "\\" + file + ".bmp");
        EXPECT_TRUE(picture.taken) << file;
        EXPECT_GT(picture.colours, 10u) << file << " is blank";
    }
    // The main window inside the screen's work area, every control inside the window and the
    // buttons side by side in one row.
    void ExpectWindowFitsTheScreen() const {
        RECT window, work, client;
        GetWindowRect(m_hwnd, &window);
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        EXPECT_GE(window.left, work.left);
        EXPECT_GE(window.top, work.top);
        EXPECT_LE(window.right, work.right);
        EXPECT_LE(window.bottom, work.bottom);
        GetClientRect(m_hwnd, &client);
        int previousRight = -1;
        for (int id : {IDC_TITLE, IDC_DB_LIST, IDC_STATUS, IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT,
                       IDC_SETTINGS, IDC_WEBSITE, IDOK}) {
            RECT r;
            GetWindowRect(GetDlgItem(m_hwnd, id), &r);
            MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
                << id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " in " << client.right
                << "x" << client.bottom;
            if (id == IDC_TITLE || id == IDC_DB_LIST || id == IDC_STATUS) continue;
            EXPECT_GT(r.left, previousRight) << id;
            previousRight = r.right;
        }
    }
    // Columns whose texts have a fixed form (numbers, sizes, ratios, times) are wide enough for
    // every text they hold and their headings: the list's own measure of what each needs.
    void ExpectColumnsShowTheirTexts(std::initializer_list<int> columns) const {
        HWND list = GetDlgItem(m_hwnd, IDC_DB_LIST);
        for (int column : columns) {
            const int width = ListView_GetColumnWidth(list, column);
            ListView_SetColumnWidth(list, column, LVSCW_AUTOSIZE_USEHEADER);
            const int needed = ListView_GetColumnWidth(list, column);
            ListView_SetColumnWidth(list, column, width);
            EXPECT_LE(needed, width) << "column " << column << " cuts its texts at " << Dpi() << " DPI";
        }
    }
    // The run's backup folder: the latest below the backup root that holds backupName (a run of
    // this test that died may have left an earlier one).
    std::string FindBackupFolder(const std::string& backupName) const {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA("D:\\vyn_mdb_backup\\*", &found);
        std::string folder;
        if (find == INVALID_HANDLE_VALUE) return folder;
        do {
            const std::string candidate = std::string("D:\\vyn_mdb_backup\\") + found.cFileName;
            if (found.cFileName[0] != '.' && candidate > folder &&
                GetFileAttributesA((candidate + "\\" + backupName).c_str()) != INVALID_FILE_ATTRIBUTES)
                folder = candidate;
        } while (FindNextFileA(find, &found));
        FindClose(find);
        return folder;
    }

    std::string m_pictures;
    std::string m_backupFolder;
};

TEST_F(GuidePictures, SettingsScanAndCompactionAsTheGuideShowsThem) {
    if (GetFileAttributesA(CorpusFile("mvocp-bbs__data.mdb").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "corpus not found at " << QV_CORPUS_DIR;
    Place("asp_sample_cms__2009_09_21.mdb", kNews);
    Place("northwind-gl__Northwind.mdb", kProducts);
    Place("mdb-reader__V2000_with-password.mdb", kMembers);
    Place("mvocp-bbs__data.mdb", kForum);
    Place("asp_sample_cms___db.mdb", kGuestbook);
    Place("jackcess__indexTestV2000.mdb", kOldForum);
    WriteBytes("D:\\wwwroot\\www.example.com\\index.asp", "<!--#include file=\"conn.asp\"-->");
    WriteBytes("D:\\wwwroot\\www.example.com\\data\\readme.txt", "news");
    WriteBytes("D:\\wwwroot\\bbs.example.com\\index.asp", "<% Response.Redirect \"bbs.asp\" %>");
    WriteBytes(m_programDir + "scandir.txt", kRoots);
    const std::map<std::string, std::string> before = {{kNews, ReadBytes(kNews)},
                                                       {kProducts, ReadBytes(kProducts)},
                                                       {kMembers, ReadBytes(kMembers)},
                                                       {kForum, ReadBytes(kForum)},
                                                       {kGuestbook, ReadBytes(kGuestbook)}};

    OpenWindow();

    // The settings dialog over the main window, showing the roots of scandir.txt.
    {
        ConfigDialogServices services = RealConfigDialogServices();
        services.messageBox = [this](HWND, const std::string& text, UINT) {
            m_shown.push_back(text);
            return IDOK;
        };
        CQuorvellineConfig settings(services, m_hwnd);
        ASSERT_TRUE(settings.Create());
        ShowWindow(settings.GetSafeHwnd(), SW_SHOW);
        char text[512] = {};
        GetDlgItemTextA(settings.GetSafeHwnd(), IDC_SCAN_DIRS, text, sizeof text);
        EXPECT_STREQ(text, kRoots);
        Picture(settings.GetSafeHwnd(), "settings");
    }

    // A scan: every database under any name, nothing else.
    Press(IDC_SCAN);
    ScanWorker().WaitProcessingMessages();
    const auto scanned = RowsByPath(5);
    ASSERT_EQ(scanned.size(), 6u);
    EXPECT_EQ(scanned.at(kForum)[1], "#论坛数据.asp");
    EXPECT_EQ(scanned.at(kMembers)[1], "#member.asa");
    EXPECT_EQ(scanned.at(kProducts)[2], "2744 KB");  // 2,809,856 bytes
    EXPECT_THAT(Status(), StartsWith("扫描完成，共扫描 9 个文件，其中 MDB数据库 6 个，用时 "));
    ExpectWindowFitsTheScreen();
    ExpectColumnsShowTheirTexts({0, 2, 3});
    Picture(m_hwnd, "scanned");

    // A compaction: one database held open for writing by another program, one gone since the
    // scan, one with a password; the engine is held at its third database for a while.
    ASSERT_TRUE(DeleteFileA(kOldForum.c_str()));
    FileHolder writer(kGuestbook, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Held());
    CEvent reached, release;
    int created = 0;
    m_dialog->SetEngineFactory([&](IUnknown** object) {
        if (++created == 3) {
            reached.SetEvent();
            release.Wait(60000);
        }
        return OurJetEngineFactory()(object);
    });
    Press(IDC_COMPACT);
    WaitProcessingMessages(reached.GetHandle());
    EXPECT_EQ(JobButtons(), (std::vector<bool>{false, false, false, true}));
    int inHand = 0;
    for (const auto& [path, row] : RowsByPath(7)) inHand += row[5] == kRowCompacting;
    EXPECT_EQ(inHand, 1);
    EXPECT_THAT(Status(), StartsWith("正在压缩优化数据库，已优化成功 "));
    Picture(m_hwnd, "compacting");
    release.SetEvent();
    CompactWorker().WaitProcessingMessages();
    writer.Release();

    const auto rows = RowsByPath(7);
    ASSERT_EQ(rows.size(), 6u);
    for (const std::string& path : {kNews, kProducts, kForum}) {
        SCOPED_TRACE(path);
        const Row& row = rows.at(path);
        EXPECT_EQ(row[5], kRowDone);
        const std::string compacted = ReadBytes(path);
        EXPECT_LT(compacted.size(), before.at(path).size());
        EXPECT_EQ(row[4], RatioText(before.at(path).size(), compacted.size()));
    }
    EXPECT_EQ(rows.at(kMembers)[5], RowFailedText("数据库设有密码"));
    EXPECT_EQ(rows.at(kGuestbook)[5], RowFailedText("源数据库正被其他程序以写方式打开"));
    EXPECT_EQ(rows.at(kOldForum)[5], kRowNotFound);
    for (const std::string& path : {kMembers, kGuestbook}) EXPECT_TRUE(ReadBytes(path) == before.at(path)) << path;
    EXPECT_THAT(Status(), StartsWith("压缩优化数据库完成，共优化成功 3 个文件，有 3 个文件未处理，总用时 "));
    EXPECT_EQ(JobButtons(), (std::vector<bool>{true, false, true, false}));
    ExpectWindowFitsTheScreen();
    ExpectColumnsShowTheirTexts({0, 2, 3, 4});
    // The reasons are longer than the result column: widened, as a reader drags its border.
    SendDlgItemMessageA(m_hwnd, IDC_DB_LIST, LVM_SETCOLUMNWIDTH, 5, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    Picture(m_hwnd, "compacted");

    // The backups the guide names: the path without the drive, backslashes made underscores.
    m_backupFolder = FindBackupFolder("wwwroot_www.example.com_data_news.mdb");
    ASSERT_FALSE(m_backupFolder.empty());
    for (const std::string& path : {kNews, kProducts, kForum, kMembers})
        EXPECT_TRUE(ReadBytes(m_backupFolder + "\\" + FlatBackupName(path)) == before.at(path)) << path;
    const std::string record = ReadBytes(m_backupFolder + "\\" + kRunRecordName);
    // The header, a line per database, a second one for each replaced (before and after its
    // replacement), the completion text and the totals.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1 + 6 + 3 + 1 + 1) << record;

    // A double click on the row of the database with a password opens its details: the reason
    // whole, and the database's path.
    DoubleClickListRow(GetDlgItem(m_hwnd, IDC_DB_LIST), RowOf(kMembers, 7));
    ASSERT_EQ(m_shown.size(), 3u);
    EXPECT_THAT(m_shown[2], HasSubstr(kMembers));
    EXPECT_THAT(m_shown[2], HasSubstr("密码"));
    m_shown.pop_back();

    EXPECT_EQ(
        m_shown,
        (std::vector<std::string>{
            "确定开始搜索MDB数据库文件吗？",
            "确定优化搜索出来的MDB数据库文件吗？\r\n\r\n压缩优化时会暂时停止IIS服务，优化完成后会自动启动IIS服务。"}));
}

}  // namespace
