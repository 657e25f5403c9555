#include "platform/file_system.h"
#include "platform/folder_picker.h"
#include "win/folder_search.h"

#include "file_system_fixture.h"

#include <shellapi.h>
#include <shlobj.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

struct SizeCase {
    uint64_t length, divisor;
    const char* unit;
    const char* text;
};

// Each case is formatted on its own and, where the test can make a file that long, measured.
const SizeCase kSizeCases[] = {
    {1500, 1024, "KB", "1 KB"},
    {1000, 1024, "KB", "0 KB"},
    {0, 1024, "KB", "0 KB"},
    {2047, 1024, "KB", "1 KB"},
    {1500, 0, "", "1500"},
    {1500, 0, "K", "1500"},
    {1500, 1, "字节", "1500 字节"},
    {0x140000000ull, 1024, "KB", "5242880 KB"},  // 5 GiB: sizes are 64-bit
    {UINT64_MAX, 0, "", "18446744073709551615"},
};
constexpr uint64_t kLongestFileMade = 0x140000000ull;

TEST(SizeTextTest, DividesDownAndShowsUnitsOfTwoBytesOrMore) {
    for (const SizeCase& c : kSizeCases) {
        EXPECT_EQ(FormatSizeText(c.length, c.divisor, c.unit), c.text)
            << c.length << " / " << c.divisor << " " << c.unit;
    }
}

class FileSystemTest : public TempFolderTest {};

TEST_F(FileSystemTest, GetFileSizeTextMeasuresFiles) {
    const std::string path = Path("db.mdb");
    for (const SizeCase& c : kSizeCases) {
        if (c.length > kLongestFileMade) continue;
        SCOPED_TRACE(c.length);
        MakeSizedFile(path, c.length);
        std::string text;
        uint64_t size = 1;
        ASSERT_EQ(GetFileSizeText(path, c.divisor, c.unit, text, size), 1);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(size, c.length);
    }
}

TEST_F(FileSystemTest, GetFileSizeTextLeavesOutputsAloneOnFailure) {
    const std::string held = Path("held.mdb");
    WriteBytes(held, "0123456789");
    FileHolder writer(held, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Held());

    std::string longPath = m_folder + "\\";
    longPath.append(256 - longPath.size(), 'a');
    ASSERT_EQ(longPath.size(), 256u);
    std::string longest = longPath.substr(0, 255);
    MakeSizedFile(longest, 7);  // 255 bytes is still measured

    const std::string paths[] = {"", "C:", longPath, Path("missing.mdb"), held, m_folder + "\\*"};
    for (const std::string& p : paths) {
        std::string text = "before";
        uint64_t size = 42;
        EXPECT_EQ(GetFileSizeText(p, 1024, "KB", text, size), 0) << p;
        EXPECT_EQ(text, "before");
        EXPECT_EQ(size, 42u);
    }
    std::string text;
    uint64_t size = 0;
    EXPECT_EQ(GetFileSizeText(longest, 0, "", text, size), 1);
    EXPECT_EQ(text, "7");
}

TEST_F(FileSystemTest, FileExistsFindsFilesFoldersAndPatterns) {
    WriteBytes(Path("a.mdb"), "x");
    ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), nullptr));
    EXPECT_EQ(FileExists(Path("a.mdb")), 1);
    EXPECT_EQ(FileExists(Path("sub")), 1);
    EXPECT_EQ(FileExists(Path("*.mdb")), 1);
    EXPECT_EQ(FileExists(Path("b.mdb")), 0);
    EXPECT_EQ(FileExists(Path("*.ldb")), 0);
    EXPECT_EQ(FileExists(Path("sub\\missing")), 0);
    EXPECT_EQ(FileExists(""), 0);
}

TEST_F(FileSystemTest, CreateDirAndSubDirMakesOneLevelAtEachStep) {
    const std::string parent = Path("backup");
    ASSERT_EQ(CreateDirAndSubDir(parent, "2024-03-05-140709"), 1) << "missing parent and child";
    EXPECT_NE(GetFileAttributesA((parent + "\\2024-03-05-140709").c_str()), INVALID_FILE_ATTRIBUTES);

    WriteBytes(parent + "\\2024-03-05-140709\\keep.txt", "kept");
    EXPECT_EQ(CreateDirAndSubDir(parent, "2024-03-05-140709"), 1) << "both present";
    EXPECT_EQ(ReadBytes(parent + "\\2024-03-05-140709\\keep.txt"), "kept");

    EXPECT_EQ(CreateDirAndSubDir(parent, "\\second"), 1) << "a leading backslash is reduced";
    EXPECT_NE(GetFileAttributesA((parent + "\\second").c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(CreateDirAndSubDir(Path("no\\deeper"), "child"), 0) << "the parent's parent must exist";
    EXPECT_EQ(GetFileAttributesA(Path("no").c_str()), INVALID_FILE_ATTRIBUTES);

    WriteBytes(Path("file"), "x");
    EXPECT_EQ(CreateDirAndSubDir(Path("file"), "child"), 0) << "a file stands where the parent should";
    WriteBytes(parent + "\\taken", "x");
    EXPECT_EQ(CreateDirAndSubDir(parent, "taken"), 0) << "a file stands where the child should";
    EXPECT_EQ(ReadBytes(parent + "\\taken"), "x");

    EXPECT_EQ(CreateDirAndSubDir("R:\\vyn_mdb_backup", "x"), 0) << "a drive that does not exist";
}

TEST_F(FileSystemTest, FolderSearchGivesWhatAWalkNeeds) {
    MakeSizedFile(Path("big.mdb"), 0x100000005ull);
    WriteBytes(Path("scratch.tmp"), "x");
    ASSERT_TRUE(SetFileAttributesA(Path("scratch.tmp").c_str(), FILE_ATTRIBUTE_TEMPORARY));
    ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), nullptr));

    FILETIME written{};
    HANDLE h = CreateFileA(Path("big.mdb").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);

    CFileFind find;
    bool more = find.FindFile((m_folder + "\\*").c_str());
    ASSERT_TRUE(more);
    std::vector<std::string> seen;
    int dots = 0;
    while (more) {
        more = find.FindNextFile();
        if (find.IsDots()) {
            ++dots;
            continue;
        }
        const std::string name = find.GetFileName();
        seen.push_back(name);
        EXPECT_EQ(find.GetFilePath(), m_folder + "\\" + name);
        if (name == "big.mdb") {
            EXPECT_FALSE(find.IsDirectory());
            EXPECT_EQ(find.GetLength(), 0x100000005ull);
            EXPECT_EQ(find.GetLastWriteTime(), FileTimeToUnixSeconds(written));
        } else if (name == "scratch.tmp") {
            // Wine may not keep the attribute; the search must report what the system keeps.
            const bool kept = (GetFileAttributesA(Path(name).c_str()) & FILE_ATTRIBUTE_TEMPORARY) != 0;
            EXPECT_EQ(find.IsTemporary(), kept);
            EXPECT_EQ(find.MatchesMask(FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY), kept);
        } else if (name == "sub") {
            EXPECT_TRUE(find.IsDirectory());
            EXPECT_FALSE(find.IsTemporary());
        }
    }
    EXPECT_EQ(dots, 2);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"big.mdb", "scratch.tmp", "sub"}));
    EXPECT_FALSE(find.FindNextFile()) << "the search is exhausted";

    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(m_folder.c_str()));
    const bool foundHere = find.FindFile("big.*");
    if (foundHere) find.FindNextFile();
    SetCurrentDirectoryA(previous);
    ASSERT_TRUE(foundHere);
    EXPECT_EQ(find.GetFilePath(), Path("big.mdb")) << "a pattern without a folder names the current one";

    EXPECT_FALSE(find.FindFile((m_folder + "\\missing\\*").c_str()));

    // "錦" is E5 5C in code page 936: its second byte is no folder separator.
    const std::string jin = Path("\xE5\x5C");
    ASSERT_TRUE(CreateDirectoryA(jin.c_str(), nullptr));
    ASSERT_TRUE(find.FindFile(jin.c_str()));
    find.FindNextFile();
    EXPECT_EQ(find.GetFilePath(), jin);
}

TEST(FileTimeTest, ConvertsToSecondsSince1970) {
    struct Case {
        uint64_t ticks;
        int64_t seconds;
    };
    const Case cases[] = {
        {116444736000000000ull, 0},
        {116444736000000000ull + 9'999'999, 0},
        {116444736000000000ull + 1709647629ull * 10'000'000, 1709647629},  // 2024-03-05 14:07:09 UTC
    };
    for (const Case& c : cases) {
        FILETIME t{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
        EXPECT_EQ(FileTimeToUnixSeconds(t), c.seconds) << c.ticks;
    }
}

// Waits for the first picker window this process shows and answers it from this thread.
std::thread AnswerPickerWhenShown(std::function<void(HWND picker)> answer, std::atomic<bool>& answered) {
    return std::thread([answer, &answered] {
        HWND picker = nullptr;
        for (int i = 0; i < 200 && !picker; ++i) {
            Sleep(50);
            EnumWindows(
                [](HWND hwnd, LPARAM out) -> BOOL {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(hwnd, &pid);
                    if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
                    *reinterpret_cast<HWND*>(out) = hwnd;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&picker));
        }
        if (!picker) return;
        answer(picker);
        answered = true;
    });
}

void Press(HWND picker, int id) {
    PostMessageA(picker, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(picker, id)));
}

HWND TreeOf(HWND picker) {
    HWND tree = nullptr;
    EnumChildWindows(
        picker,
        [](HWND hwnd, LPARAM out) -> BOOL {
            char name[32] = {};
            GetClassNameA(hwnd, name, sizeof name);
            if (lstrcmpiA(name, WC_TREEVIEWA) != 0) return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&tree));
    return tree;
}

std::string ItemText(HWND tree, HTREEITEM item) {
    char text[MAX_PATH] = {};
    TVITEMA data{};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
    return text;
}

// The item of the picker's tree named name: the root or one of its children.
HTREEITEM FindItem(HWND tree, const std::string& name) {
    auto next = [tree](UINT how, HTREEITEM from) {
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    };
    HTREEITEM root = next(TVGN_ROOT, nullptr);
    if (!root || ItemText(tree, root) == name) return root;
    for (HTREEITEM child = next(TVGN_CHILD, root); child; child = next(TVGN_NEXT, child))
        if (ItemText(tree, child) == name) return child;
    return nullptr;
}

std::string DisplayName(int folder) {
    PIDLIST_ABSOLUTE item = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &item))) return {};
    SHFILEINFOA info{};
    SHGetFileInfoA(reinterpret_cast<const char*>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
    CoTaskMemFree(item);
    return info.szDisplayName;
}

TEST(BrowseForFolderTest, AbsentBufferAndCancelledPicker) {
    EXPECT_EQ(BrowseForFolder(nullptr), kBrowseNoPath);

    char buffer[kBrowseBufferSize] = {};
    std::atomic<bool> answered{false};
    std::thread answerer = AnswerPickerWhenShown([](HWND picker) { Press(picker, IDCANCEL); }, answered);
    const int result = BrowseForFolder(buffer);
    answerer.join();
    ASSERT_TRUE(answered) << "no picker window appeared";
    EXPECT_EQ(result, kBrowseCancelled);
    EXPECT_EQ(buffer[0], '\0');
}

// A folder of the file system comes back as its path; a virtual item (My Computer) has none
// and gives 0, so the settings dialog says so instead of adding an empty line.
TEST(BrowseForFolderTest, ChosenItemGivesItsPathOrNone) {
    char desktop[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    struct Case {
        std::string item;
        int result;
        std::string path;
    };
    const Case cases[] = {
        {DisplayName(CSIDL_DESKTOP), kBrowseChosen, desktop},
        {DisplayName(CSIDL_DRIVES), kBrowseNoPath, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.item.empty());
        char buffer[kBrowseBufferSize] = {};
        bool selected = false;
        std::atomic<bool> answered{false};
        std::thread answerer = AnswerPickerWhenShown(
            [&](HWND picker) {
                HWND tree = TreeOf(picker);
                HTREEITEM item = nullptr;
                for (int i = 0; i < 50 && !item; ++i, Sleep(20)) item = FindItem(tree, c.item);
                selected = item && SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
                Sleep(100);
                Press(picker, selected ? IDOK : IDCANCEL);
            },
            answered);
        const int result = BrowseForFolder(buffer);
        answerer.join();
        ASSERT_TRUE(answered) << "no picker window appeared";
        ASSERT_TRUE(selected) << "no item " << c.item;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(buffer), c.path);
    }
}

}  // namespace
