#pragma once
// The main window: title, list view of databases, status line and the row of job buttons.

#include "app/main_window_layout.h"
#include "compact/engine_call.h"
#include "job/window_ops.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/font.h"

#include <functional>
#include <string>

// Shows a message box: owner, text, MB_ flags; gives the button pressed.
using MessageBoxHandler = std::function<int(HWND owner, const std::string& text, UINT type)>;

class CQuorvellineDlg : public CDialog, public WindowOps {
public:
    CQuorvellineDlg();
    ~CQuorvellineDlg() override;

    // Where the window's message boxes go; the application message box unless replaced.
    void SetMessageBoxHandler(MessageBoxHandler handler) { m_messageBox = std::move(handler); }
    // What makes the compaction's engine objects; our own engine unless replaced.
    void SetEngineFactory(EngineFactory factory) { m_createEngine = std::move(factory); }

    // WindowOps; callable from worker threads (each is a synchronous call into the window's
    // thread).
    void ShowStatus() override;
    void SetStatusText(const std::string& text) override;
    void SetButtonState(ButtonState state) override;
    void SetListLayout(ListLayout layout) override;
    void RemoveAllRows() override;
    void InsertRow(int index, const std::string& text) override;
    void SetCell(int row, int column, const std::string& text) override;
    using WindowOps::SetCell;
    void SetRowDetails(int row, const std::string& text) override;
    void SetRowChecked(int row, bool checked) override;
    void Tell(const std::string& text, TellIcon icon = TellIcon::None) override;
    bool Ask(const std::string& text, bool defaultYes = true) override;

protected:
    void DoDataExchange();
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnNotify(NMHDR* header, LRESULT* result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    bool OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSettings();  // app/config_dialog.cpp
    void OnWebSite();
    void OnItemChangedList(NMHDR* header, LRESULT* result);
    void OnScanDatabases();
    void OnStopScan();
    void OnCompactDatabases();
    void OnStopCompact();
    void LoadDatabaseList();
    bool EndJobsForClose();
    void OnOK() override;
    void OnCancel() override;

private:
    static const CommandEntry<CQuorvellineDlg> kCommands[];
    static const NotifyEntry<CQuorvellineDlg> kNotifications[];

    HICON m_hIcon;
    CListCtrl m_listDb;
    CFont m_fontTitle;
    CStatic m_stTitle;
    MessageBoxHandler m_messageBox;
    EngineFactory m_createEngine;
};

// The command line that opens the product's home page.
std::string WebSiteCommandLine();
