#pragma once
// The main window: title, list view of databases, status line and the row of job buttons.

#include "app/main_window_layout.h"
#include "compact/engine_call.h"
#include "job/window_ops.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/font.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Shows a message box: owner, text, MB_ flags; gives the button pressed.
using MessageBoxHandler = std::function<int(HWND owner, const std::string& text, UINT type)>;

// Said when a check box's new state cannot be saved (the box is put back).
inline constexpr const char* kCheckNotSavedText = "勾选状态保存失败，请重试！";
// Said when the clipboard cannot take the copied rows.
inline constexpr const char* kCopyFailedText = "复制失败，请重试！";

class CQuorvellineDlg : public CDialog, public WindowOps {
public:
    CQuorvellineDlg();
    ~CQuorvellineDlg() override;

    // Where the window's message boxes go; the application message box unless replaced.
    void SetMessageBoxHandler(MessageBoxHandler handler) { m_messageBox = std::move(handler); }
    // What makes the compaction's engine objects; our own engine unless replaced.
    void SetEngineFactory(EngineFactory factory) { m_createEngine = std::move(factory); }

    // WindowOps; callable from worker threads (each is a synchronous call into the window's
    // thread). Rows are addressed by the index they were inserted at, wherever a sort has put
    // them.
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
    void OnScanDatabases();
    void OnStopScan();
    void OnCompactDatabases();
    void OnStopCompact();
    void LoadDatabaseList();
    bool EndJobsForClose();
    void OnOK() override;
    void OnCancel() override;

    // The list (app/list_handlers.cpp): check boxes, sorting, details, copying.
    void OnItemChangedList(NMHDR* header, LRESULT* result);
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    void OnListReturn(NMHDR* header, LRESULT* result);
    void OnListKeyDown(NMHDR* header, LRESULT* result);

private:
    static const CommandEntry<CQuorvellineDlg> kCommands[];
    static const NotifyEntry<CQuorvellineDlg> kNotifications[];
    // Posted to sort the list again once the rows that changed meanwhile are in.
    static constexpr UINT kResortMessage = WM_APP + 1;

    // Where the template put a control, and how it follows the window's size.
    struct PlacedControl {
        int id;
        Anchor anchor;
        Box inTemplate;
    };
    void KeepTemplatePlaces();
    void FitFirstPlaceToWorkArea();
    void PlaceControls(Size client);

    // Changes the list on the window's thread, its notifications known as the window's own.
    void ChangeList(const std::function<void()>& change);
    int ItemOfRow(int row) const;  // where the row inserted at index row is shown; -1 for none
    std::vector<std::string> ItemCells(int item) const;
    void SortItems();
    void ResortLater();
    void OnCheckToggled(int item, bool checked);
    void ShowRowDetails(int item);
    void CopySelectedRows();

    HICON m_hIcon;
    CListCtrl m_listDb;
    CFont m_fontTitle;
    CStatic m_stTitle;
    MessageBoxHandler m_messageBox;
    EngineFactory m_createEngine;

    int m_dpi = 96;
    std::vector<PlacedControl> m_placed;
    Size m_templateClient{};
    Size m_minWindow{};  // the template's size, or the work area's where that is smaller

    ListLayout m_layout = ListLayout::Scan;
    int m_sortColumn = -1;  // -1: in the order the rows were inserted
    bool m_sortAscending = true;
    bool m_resortPosted = false;
    int m_ownChanges = 0;                     // > 0 while the window itself changes the list
    std::map<int, std::string> m_rowDetails;  // by the index a row was inserted at
};

// The command line that opens the product's home page.
std::string WebSiteCommandLine();
