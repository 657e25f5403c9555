#pragma once
// Tests that drive the real main window on the test's display: the window is opened with its
// message boxes answered through the seam (Yes to every question, OK to every notice, each text
// kept), its buttons are pressed through the dialog's own handlers, its list clicked as the
// mouse does, and its controls read back. The test executable lives in a folder of its own,
// where the window finds its program folder for real.

#include "../platform/file_system_fixture.h"
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "platform/program_dir.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A Linux path (of the build or the corpus) as Wine names it.
inline std::string WinePath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A file of the corpus' real databases.
inline std::string CorpusFile(const std::string& name) {
    return WinePath(std::string(QV_CORPUS_DIR) + "/real/" + name);
}

// Mouse clicks on the list view, sent as the mouse gives them (button down, then up).
inline void ClickAt(HWND window, LPARAM at, bool twice = false) {
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(window, WM_LBUTTONUP, 0, at);
    if (!twice) return;
    SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(window, WM_LBUTTONUP, 0, at);
}
inline void DoubleClickListRow(HWND list, int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    ClickAt(list, MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2), true);
}
inline void ClickListCheckBox(HWND list, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    ClickAt(list, MAKELPARAM(r.left + 8, (r.top + r.bottom) / 2));
}
inline void ClickListHeader(HWND list, int column) {
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    RECT r{};
    SendMessageA(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
    ClickAt(header, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

class MainWindowTest : public TempFolderTest {
protected:
    using Rows = std::vector<std::vector<std::string>>;

    void SetUp() override {
        TempFolderTest::SetUp();
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        ASSERT_EQ(GetProgramDir(m_programDir), 1);
    }
    void TearDown() override {
        m_dialog.reset();
        TempFolderTest::TearDown();
    }

    void OpenWindow() {
        m_dialog = std::make_unique<CQuorvellineDlg>();
        m_dialog->SetMessageBoxHandler([this](HWND, const std::string& text, UINT type) {
            m_shown.push_back(text);
            return (type & MB_YESNO) ? IDYES : IDOK;
        });
        ASSERT_TRUE(m_dialog->Create());
        m_hwnd = m_dialog->GetSafeHwnd();
        ShowWindow(m_hwnd, SW_SHOW);
    }
    void Press(int id) {
        SendMessageA(m_hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_hwnd, id)));
    }
    // Scan, Stop scan, Compact, Stop compaction: enabled or not.
    std::vector<bool> JobButtons() const {
        std::vector<bool> enabled;
        for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT})
            enabled.push_back(IsWindowEnabled(GetDlgItem(m_hwnd, id)) != FALSE);
        return enabled;
    }
    std::string Status() const {
        char text[512] = {};
        GetDlgItemTextA(m_hwnd, IDC_STATUS, text, sizeof text);
        return text;
    }
    // The list view's first columns of every row, in the list's order.
    Rows ListRows(int columns) const {
        HWND list = GetDlgItem(m_hwnd, IDC_DB_LIST);
        Rows rows(static_cast<size_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)));
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns; ++c) {
                char buffer[1024] = {};
                LVITEMA item{};
                item.iSubItem = c;
                item.pszText = buffer;
                item.cchTextMax = sizeof buffer;
                SendMessageA(list, LVM_GETITEMTEXTA, r, reinterpret_cast<LPARAM>(&item));
                rows[r].push_back(buffer);
            }
        return rows;
    }

    // The row whose last column (the path) is path, -1 for none.
    int RowOf(const std::string& path, int columns) const {
        const Rows rows = ListRows(columns);
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].back() == path) return static_cast<int>(r);
        return -1;
    }

    std::string m_programDir;
    std::unique_ptr<CQuorvellineDlg> m_dialog;
    HWND m_hwnd = nullptr;
    std::vector<std::string> m_shown;
};
