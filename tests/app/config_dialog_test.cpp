// The settings dialog, run for real (modal, in the virtual display) and driven from a second
// thread through window messages, the way a user's clicks and keys arrive.

#include "app/config_dialog.h"

#include "app/config_dialog_ids.h"
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "job/settings.h"
#include "platform/folder_picker.h"
#include "platform/program_dir.h"

#include <commctrl.h>

#include "../platform/file_system_fixture.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace {

const char kSaved[] = "保存成功！";
const char kFillIn[] = "请填写需要扫描的目录，例如 D:\\home";
const char kNoPath[] = "获取路径失败，请重试！";
const char kSaveFailed[] = "保存失败，请重试！";
const char kPickerFailed[] = "获取目录时发生错误，请重试！";

// Stands in for the program directory, the picker and the message box.
struct FakeSystem {
    explicit FakeSystem(std::string dir = "", int failsFromCall = 0)
        : programDir(std::move(dir)), programDirFailsFromCall(failsFromCall) {}

    std::string programDir;
    int programDirFailsFromCall = 0;  // 0: never
    int programDirCalls = 0;
    int pickerResult = kBrowseCancelled;
    std::string pickedPath;
    int pickerCalls = 0;
    std::vector<std::string> messages;
    std::vector<UINT> messageTypes;

    // The three callbacks hold this, so the object must stay at its address while a dialog uses
    // them. The tests assign a fresh FakeSystem into the fixture's fake before a run, which
    // replaces the contents and keeps the address.
    ConfigDialogServices Services() {
        return {
            [this](std::string& dir) {
                ++programDirCalls;
                // Calls are counted from 1, and from that call on all fail. The dialog asks once
                // on opening and again on saving, so 1 fails the opening, and 2 lets it open and
                // fails the save.
                if (programDirFailsFromCall != 0 && programDirCalls >= programDirFailsFromCall) return 0;
                dir = programDir;
                return 1;
            },
            [this](char* buffer) {
                ++pickerCalls;
                // Copies the terminating zero as well. No size comes with the buffer, so
                // pickedPath must fit what the dialog supplies; on the other results the buffer
                // stays untouched.
                if (pickerResult == kBrowseChosen) memcpy(buffer, pickedPath.c_str(), pickedPath.size() + 1);
                return pickerResult;
            },
            [this](HWND, const std::string& text, UINT type) {
                messages.push_back(text);
                messageTypes.push_back(type);
                // Answering at once keeps a real box from opening, which would hold the UI thread
                // and with it a script waiting in SendMessage.
                return IDOK;
            },
        };
    }
};

HWND FindShownDialog(DWORD thread) {
    for (int i = 0; i < 200; ++i) {
        HWND found = nullptr;
        EnumThreadWindows(
            thread,
            [](HWND hwnd, LPARAM out) -> BOOL {
                // The scan box's id identifies the dialog among the thread's windows, and an
                // invisible one is passed over, so scripts start after it has been shown.
                if (!IsWindowVisible(hwnd) || !GetDlgItem(hwnd, IDC_SCAN_DIRS)) return TRUE;
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        Sleep(50);
    }
    return nullptr;
}

std::string EditText(HWND dialog) {
    // Zeroed first, so the result is empty when the dialog is already gone and no one answers the
    // message. Text beyond 4095 bytes would be cut off.
    char text[4096] = {};
    SendMessageA(GetDlgItem(dialog, IDC_SCAN_DIRS), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

void Type(HWND dialog, const std::string& text) {
    SendMessageA(GetDlgItem(dialog, IDC_SCAN_DIRS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A click as the button itself reports it.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Waits until the posted input has been handled (the box shows want) or gives up.
bool WaitForEditText(HWND dialog, const std::string& want) {
    // Posted keys are handled some time after the post, so the text is read up to 100 times, 20 ms
    // apart, about two seconds.
    for (int i = 0; i < 100; ++i) {
        if (EditText(dialog) == want) return true;
        Sleep(20);
    }
    return false;
}

struct ModalRun {
    // Differs from DoModal's -1 for a dialog that could not be created, so -2 means that no result
    // was stored.
    INT_PTR result = -2;
    bool shown = false;
    bool openAfterScript = false;
};

// Drives the dialog that the UI thread is about to show modally: runs script once it is
// shown, then, until ended, cancels whatever the UI thread still shows, so a failing script
// cannot leave the modal loop running.
std::thread StartDriver(DWORD uiThread, const std::atomic<bool>& ended, std::function<void(HWND)> script,
                        ModalRun& run) {
    // ended and run are held by reference and must outlive the thread, so the caller joins it
    // before they go out of scope; script is a copy of its own. The driver writes run, so shown
    // and openAfterScript may be read after the join and not before.
    return std::thread([uiThread, &ended, script, &run] {
        HWND dialog = FindShownDialog(uiThread);
        run.shown = dialog != nullptr;
        if (dialog) {
            script(dialog);
            // Taken before the cancelling below starts, so it tells whether the script itself
            // closed the dialog. A dialog that is ending may be hidden before it is destroyed,
            // hence both checks.
            run.openAfterScript = IsWindow(dialog) && IsWindowVisible(dialog);
        }
        // Also runs when the dialog was not found in time, which catches one that shows up late. A
        // dialog the script left open therefore ends with IDCANCEL, the result the tests expect
        // for a refused save.
        while (!ended) {
            EnumThreadWindows(
                uiThread,
                [](HWND hwnd, LPARAM) -> BOOL {
                    if (IsWindowVisible(hwnd) && GetDlgItem(hwnd, IDC_SCAN_DIRS))
                        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
                    return TRUE;
                },
                0);
            Sleep(50);
        }
    });
}

class ConfigDialogTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fake.programDir = m_folder + "\\";
        scanDirs = Path("scandir.txt");
    }

    // Runs the dialog modally on this thread while script drives it from another; a dialog
    // the script leaves open is cancelled afterwards.
    ModalRun Run(const std::function<void(HWND)>& script) {
        ModalRun run;
        std::atomic<bool> ended{false};
        // The driver must be started before DoModal, which holds this thread until the dialog
        // ends. ended is set before the join, otherwise the driver's loop would not stop and the
        // join would not return. When the dialog can't be created, DoModal returns at once and the
        // driver gives up after its search of about ten seconds.
        std::thread driver = StartDriver(GetCurrentThreadId(), ended, script, run);
        CQuorvellineConfig config(fake.Services());
        run.result = config.DoModal();
        ended = true;
        driver.join();
        return run;
    }

    FakeSystem fake;
    std::string scanDirs;
};

TEST_F(ConfigDialogTest, OpensWithTheFileOrAnEmptyBox) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        int programDirFailsFromCall;
        const char* shown;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no file", nullptr, 0, "", {}},
        {"empty file", "", 0, "", {}},
        {"two roots", "D:\\home\r\nE:\\www", 0, "D:\\home\r\nE:\\www", {}},
        {"no program directory", "D:\\home", 1, "", {kNoPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(scanDirs.c_str());
        if (c.file) WriteBytes(scanDirs, c.file);
        fake = FakeSystem{m_folder + "\\", c.programDirFailsFromCall};

        std::string shown;
        HWND focus = nullptr, chooseButton = nullptr;
        // The script runs on the driver thread and writes these locals by reference; Run joins
        // that thread before it returns, so the checks below read finished values.
        const ModalRun run = Run([&](HWND dialog) {
            shown = EditText(dialog);
            // The first window of a process may be activated a moment after it is shown.
            for (int i = 0; i < 100 && !focus; ++i) {
                // GetFocus would report the calling thread's focus alone, and this is the driver;
                // GetGUIThreadInfo asks about the dialog's thread.
                GUITHREADINFO info{};
                info.cbSize = sizeof info;
                GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
                focus = info.hwndFocus;
                if (focus) break;
                // Another test's window on the shared display may hold the activation.
                SetForegroundWindow(dialog);
                Sleep(20);
            }
            chooseButton = GetDlgItem(dialog, IDC_CHOOSE_DIR);
        });
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(focus, chooseButton) << "the choose-folder button has the focus";
        EXPECT_EQ(fake.messages, c.messages);
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(ReadBytes(scanDirs), c.file ? c.file : "<missing>");
    }
}

TEST_F(ConfigDialogTest, SaveTrimsAndWritesOrRefuses) {
    struct Case {
        const char* name;
        std::string typed;
        int programDirFailsFromCall;
        const char* written;  // what scandir.txt holds afterwards
        std::vector<std::string> messages;
        INT_PTR result;
    };
    // Blanks and line breaks around the text go, so the first row is written as "D:\home", while
    // the break between two roots stays. "D:" with two bytes is refused and "D:\" with three is
    // accepted. A refused row ends in IDCANCEL because the driver closes what the script left
    // open.
    const Case cases[] = {
        {"blanks and line breaks around", "  D:\\home\r\n\r\n", 0, "D:\\home", {kSaved}, IDOK},
        {"two lines", "D:\\home\r\nE:\\www", 0, "D:\\home\r\nE:\\www", {kSaved}, IDOK},
        {"blanks only", " \r\n\t \r\n", 0, "old", {kFillIn}, IDCANCEL},
        {"a drive alone", "D:", 0, "old", {kFillIn}, IDCANCEL},
        {"three bytes", "D:\\", 0, "D:\\", {kSaved}, IDOK},
        {"no program directory on saving", "D:\\home", 2, "old", {kNoPath}, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(scanDirs, "old");
        fake = FakeSystem{m_folder + "\\", c.programDirFailsFromCall};

        std::string left;
        const ModalRun run = Run([&](HWND dialog) {
            Type(dialog, c.typed);
            Click(dialog, IDOK);
            if (IsWindow(dialog)) left = EditText(dialog);
        });
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(fake.messages, c.messages);
        // MB_OK is 0, so an added icon or other button flag would fail here.
        for (UINT type : fake.messageTypes) EXPECT_EQ(type, static_cast<UINT>(MB_OK)) << "OK button, no icon";
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.openAfterScript, c.result != IDOK);
        if (c.result != IDOK) {
            EXPECT_EQ(left, c.typed) << "a refused save keeps the text as typed";
        }
        const std::string written = ReadBytes(scanDirs);
        EXPECT_EQ(written, c.written);
        if (c.result == IDOK) {
            EXPECT_EQ(written.size(), strlen(c.written));
        }
    }
}

TEST_F(ConfigDialogTest, BackupRootAndKeptRunsAreShownSavedOrRefused) {
    const std::string settings = Path("Quorvelline.ini");
    const auto set = [](HWND dialog, int id, const std::string& text) {
        SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    };
    const auto get = [](HWND dialog, int id) {
        char text[512] = {};
        SendMessageA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        return std::string(text);
    };
    // The first root ends in a slash, which the read below no longer shows. In the refused rows
    // one field is wrong and the other good, so the message can be traced to that field; 10000 is
    // one above the limit of 9999.
    struct Case {
        const char* name;
        const char* root;
        const char* keep;
        const char* message;
        bool saved;
    } cases[] = {
        {"another drive, two runs", "E:\\backups/", "2", kSaved, true},
        {"not a drive path", "backups", "2",
         "备份目录无效，请填写本机磁盘上的目录（不超过 200 字节），例如 D:\\vyn_mdb_backup", false},
        {"too many runs", "E:\\backups", "10000", "保留备份的次数应为 0 到 9999 之间的整数（0 表示全部保留）", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(settings.c_str());
        fake = FakeSystem{m_folder + "\\", 0};
        std::string shownRoot, shownKeep;
        const ModalRun run = Run([&](HWND dialog) {
            shownRoot = get(dialog, IDC_BACKUP_ROOT);
            shownKeep = get(dialog, IDC_KEEP_RUNS);
            // A blank scan list is refused by itself, so one root is typed in to leave the two
            // fields below as the sole ground for refusal.
            Type(dialog, "D:\\home");
            set(dialog, IDC_BACKUP_ROOT, c.root);
            set(dialog, IDC_KEEP_RUNS, c.keep);
            Click(dialog, IDOK);
        });
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(shownRoot, "d:\\vyn_mdb_backup") << "the defaults without a file";
        EXPECT_EQ(shownKeep, "0");
        EXPECT_EQ(fake.messages, std::vector<std::string>{c.message});
        if (!c.saved) {
            EXPECT_EQ(ReadBytes(settings), "<missing>");
            continue;
        }
        const Settings read = Settings::Read(m_folder + "\\");
        EXPECT_EQ(read.backupRoot, "E:\\backups") << "as the system reads it";
        EXPECT_EQ(read.keepRuns, 2u);
        // The next time the dialog opens, it shows them.
        fake = FakeSystem{m_folder + "\\", 0};
        Run([&](HWND dialog) {
            shownRoot = get(dialog, IDC_BACKUP_ROOT);
            shownKeep = get(dialog, IDC_KEEP_RUNS);
        });
        EXPECT_EQ(shownRoot, "E:\\backups");
        EXPECT_EQ(shownKeep, "2");
    }
}

TEST_F(ConfigDialogTest, SaveThatCannotWriteSaysSoAndStaysOpen) {
    // A folder that doesn't exist makes the write fail while the program directory itself is still
    // reported as found. The single expected message shows that opening with a missing scandir.txt
    // stays silent.
    fake.programDir = Path("no-such-folder") + "\\";
    std::string left;
    const ModalRun run = Run([&](HWND dialog) {
        Type(dialog, "D:\\home ");
        Click(dialog, IDOK);
        left = EditText(dialog);
    });
    EXPECT_EQ(fake.messages, std::vector<std::string>{kSaveFailed});
    EXPECT_TRUE(run.openAfterScript);
    EXPECT_EQ(left, "D:\\home ");
    EXPECT_EQ(run.result, IDCANCEL);
}

TEST_F(ConfigDialogTest, ChooseFolderAppendsALineOrReports) {
    struct Case {
        const char* name;
        int picker;
        std::string before;
        std::string after;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"chosen after typed text", kBrowseChosen, "D:\\home", "D:\\home\r\nE:\\www", {}},
        {"chosen into an empty box", kBrowseChosen, "", "\r\nE:\\www", {}},
        {"picker cancelled", kBrowseCancelled, "D:\\home", "D:\\home", {}},
        {"no path", kBrowseNoPath, "D:\\home", "D:\\home", {kPickerFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeSystem{m_folder + "\\"};
        fake.pickerResult = c.picker;
        fake.pickedPath = "E:\\www";
        std::string after;
        const ModalRun run = Run([&](HWND dialog) {
            Type(dialog, c.before);
            Click(dialog, IDC_CHOOSE_DIR);
            after = EditText(dialog);
        });
        EXPECT_EQ(fake.pickerCalls, 1);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(fake.messages, c.messages);
        EXPECT_TRUE(run.openAfterScript);
        EXPECT_EQ(ReadBytes(scanDirs), "<missing>") << "choosing a folder saves nothing";
    }
}

TEST_F(ConfigDialogTest, FolderChosenIntoAnEmptyBoxIsSavedAlone) {
    fake.pickerResult = kBrowseChosen;
    fake.pickedPath = "E:\\www";
    const ModalRun run = Run([&](HWND dialog) {
        Click(dialog, IDC_CHOOSE_DIR);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(run.result, IDOK);
    // The box held a line break and then the folder; trimming on save removes the break.
    EXPECT_EQ(ReadBytes(scanDirs), "E:\\www");
}

TEST_F(ConfigDialogTest, CancellingWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Case cases[] = {
        {"cancel button", [](HWND dialog) { Click(dialog, IDCANCEL); }},
        {"close box",
         [](HWND dialog) {
             SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
             // The window may outlast the send, and leaving the script early would record it as
             // open; this waits up to about two seconds.
             for (int i = 0; i < 100 && IsWindowVisible(dialog); ++i) Sleep(20);
         }},
        {"Esc in the edit box",
         [](HWND dialog) {
             HWND edit = GetDlgItem(dialog, IDC_SCAN_DIRS);
             // Focus belongs to the dialog's thread, so it is moved by a message to the dialog.
             // All three are posted to keep their order and to pass through the modal message
             // loop, which a sent key would bypass.
             PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
             PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
             PostMessageA(edit, WM_KEYUP, VK_ESCAPE, 0xC0010001);
             for (int i = 0; i < 100 && IsWindowVisible(dialog); ++i) Sleep(20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(scanDirs, "D:\\home");
        fake = FakeSystem{m_folder + "\\"};
        const ModalRun run = Run([&](HWND dialog) {
            Type(dialog, "E:\\www");
            c.close(dialog);
        });
        // IDCANCEL alone would prove nothing, since the driver's own cancel gives it too; the
        // dialog being closed right after the script shows that the tested way out worked.
        EXPECT_FALSE(run.openAfterScript);
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_TRUE(fake.messages.empty());
        EXPECT_EQ(ReadBytes(scanDirs), "D:\\home");
    }
}

TEST_F(ConfigDialogTest, EnterInTheEditBoxBreaksTheLineAndDoesNotSave) {
    bool broke = false;
    const ModalRun run = Run([&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, IDC_SCAN_DIRS);
        Type(dialog, "D:\\home");
        PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
        // The caret goes behind the seven characters of "D:\home", so the break lands at the end
        // and not before the text.
        PostMessageA(edit, EM_SETSEL, 7, 7);
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
        broke = WaitForEditText(dialog, "D:\\home\r\n");
    });
    EXPECT_TRUE(broke);
    EXPECT_TRUE(run.openAfterScript);
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(ReadBytes(scanDirs), "<missing>");
}

TEST_F(ConfigDialogTest, TemplateHoldsTheControlsInTabOrder) {
    struct Control {
        int id;
        const char* className;
        const char* text;
        RECT units;  // x, y, width, height in dialog units
        DWORD styles;
    };
    const Control controls[] = {
        {IDC_CHOOSE_DIR, "Button", "选择目录", {34, 219, 73, 21}, WS_TABSTOP},
        {IDOK, "Button", "保存设置", {125, 219, 73, 21}, WS_TABSTOP},
        {IDCANCEL, "Button", "取消", {214, 219, 73, 21}, WS_TABSTOP},
        {IDC_SCAN_DIRS,
         "Edit",
         "",
         {57, 18, 251, 108},
         WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN},
        {0xFFFF, "Static", "扫描目录：", {14, 58, 41, 13}, WS_GROUP | SS_LEFT},
        {0xFFFF, "Static", "每行填写一个目录，例如    D:\\home", {62, 129, 180, 10}, WS_GROUP | SS_LEFT},
        {0xFFFF, "Static", "备份目录：", {14, 149, 41, 13}, WS_GROUP | SS_LEFT},
        {IDC_BACKUP_ROOT, "Edit", "d:\\vyn_mdb_backup", {57, 147, 251, 14}, WS_TABSTOP | ES_AUTOHSCROLL},
        {0xFFFF, "Static", "保留最近", {14, 172, 36, 13}, WS_GROUP | SS_LEFT},
        {IDC_KEEP_RUNS, "Edit", "0", {57, 170, 36, 14}, WS_TABSTOP | ES_NUMBER},
        {0xFFFF, "Static", "次的备份（0 表示全部保留）", {98, 172, 150, 13}, WS_GROUP | SS_LEFT},
        {0xFFFF, "Static", "跳过可回收空间小于", {14, 193, 80, 13}, WS_GROUP | SS_LEFT},
        {IDC_SKIP_BELOW, "Edit", "0", {95, 191, 30, 14}, WS_TABSTOP | ES_NUMBER},
        {0xFFFF, "Static", "% 的数据库（0 表示都压缩）", {130, 193, 150, 13}, WS_GROUP | SS_LEFT},
    };
    const ModalRun run = Run([&](HWND dialog) {
        char text[256] = {};
        GetWindowTextA(dialog, text, sizeof text);
        EXPECT_STREQ(text, "设置");
        EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), IDOK);
        const LONG style = GetWindowLongA(dialog, GWL_STYLE);
        EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
        // Dialog units depend on the dialog's font, so the expected size is converted by the
        // dialog itself and not written in pixels.
        RECT client{0, 0, 324, 256};
        MapDialogRect(dialog, &client);
        RECT actual{};
        GetClientRect(dialog, &actual);
        EXPECT_EQ(actual.right, client.right);
        EXPECT_EQ(actual.bottom, client.bottom);

        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, "MS Shell Dlg");

        // GW_CHILD gives the first child and GW_HWNDNEXT the one after it, in z-order, which for a
        // dialog is the order of its template. The table above must keep that order, and a control
        // added to the template needs a row of its own.
        HWND child = GetWindow(dialog, GW_CHILD);
        for (const Control& c : controls) {
            SCOPED_TRACE(c.text);
            ASSERT_NE(child, nullptr);
            // Masked to 16 bits, so a static with the id -1 matches 0xFFFF.
            EXPECT_EQ(GetDlgCtrlID(child) & 0xFFFF, c.id);
            GetClassNameA(child, text, sizeof text);
            EXPECT_STRCASEEQ(text, c.className);
            GetWindowTextA(child, text, sizeof text);
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)) & c.styles, c.styles);
            RECT want = c.units;  // each field is mapped on its own, as the dialog manager does
            MapDialogRect(dialog, &want);
            RECT got{};
            GetWindowRect(child, &got);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            // want.right and want.bottom hold a width and a height, 73 by 21 units for the first
            // button.
            EXPECT_EQ(got.right - got.left, want.right);
            EXPECT_EQ(got.bottom - got.top, want.bottom);
            child = GetWindow(child, GW_HWNDNEXT);
        }
        EXPECT_EQ(child, nullptr) << "no further controls";

        // Tab goes round the buttons and the edit box in template order.
        HWND tab = GetDlgItem(dialog, IDC_CHOOSE_DIR);
        // Starting from the choose button, seven steps must lead back to it, with the labels
        // passed over.
        for (int id : {IDOK, IDCANCEL, IDC_SCAN_DIRS, IDC_BACKUP_ROOT, IDC_KEEP_RUNS, IDC_SKIP_BELOW, IDC_CHOOSE_DIR}) {
            tab = GetNextDlgTabItem(dialog, tab, FALSE);
            EXPECT_EQ(GetDlgCtrlID(tab), id);
        }
    });
    ASSERT_TRUE(run.shown);
}

// The main window's settings button runs the dialog modally over the disabled main window
// and takes nothing back from it.
TEST(SettingsButtonTest, RunsTheDialogAndLeavesTheMainWindowAsItWas) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The dialog works on the scandir.txt beside this test program, in a folder of its own.
    std::string programDir;
    ASSERT_EQ(GetProgramDir(programDir), 1);
    const std::string roots = programDir + "scandir.txt";
    // A file left by an earlier run would make the last check pass without a save.
    DeleteFileA(roots.c_str());
    std::vector<std::string> messages;
    CQuorvellineDlg main;
    main.SetMessageBoxHandler([&](HWND, const std::string& text, UINT) {
        messages.push_back(text);
        return IDOK;
    });
    ASSERT_TRUE(main.Create());
    HWND hwnd = main.GetSafeHwnd();
    main.InsertRow(0, "1");
    main.SetCell(0, 1, "data.mdb");

    // The row count, then on or off for seven buttons in a fixed order, so one text comparison
    // finds a change in them: with one row it begins with "1" followed by the scan button's state.
    auto snapshot = [&] {
        std::string state = std::to_string(ListView_GetItemCount(GetDlgItem(hwnd, IDC_DB_LIST)));
        for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE, IDOK})
            state += IsWindowEnabled(GetDlgItem(hwnd, id)) ? " on" : " off";
        return state;
    };
    const std::string before = snapshot();
    messages.clear();

    for (int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button);
        bool ownerDisabled = false;
        ModalRun run;
        std::atomic<bool> ended{false};
        std::thread driver = StartDriver(
            GetCurrentThreadId(), ended,
            [&](HWND dialog) {
                // Read while the dialog is up: a modal dialog disables its owner, which must be
                // enabled again afterwards.
                ownerDisabled = !IsWindowEnabled(hwnd);
                Type(dialog, "D:\\home");
                Click(dialog, button);
            },
            run);
        // Sent on the window's own thread, so the call runs the handler directly and returns after
        // the modal dialog has ended; ended may be set just then.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_SETTINGS, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDC_SETTINGS)));
        ended = true;
        driver.join();
        EXPECT_TRUE(run.shown);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(hwnd));
        EXPECT_EQ(snapshot(), before);
    }
    // Cancel kept nothing; OK saved the root typed in.
    EXPECT_EQ(messages, (std::vector<std::string>{kSaved}));
    EXPECT_NE(GetFileAttributesA(roots.c_str()), INVALID_FILE_ATTRIBUTES);
    // The file lies beside the test program, not in a temporary folder, so the test removes it
    // itself.
    DeleteFileA(roots.c_str());
}

}  // namespace
