#include "app/quorvelline_dlg.h"

#include "app/product.h"
#include "app/resource.h"
#include "platform/process.h"
#include "platform/program_dir.h"
#include "win/message_box.h"

#include <vector>

// Adding a button handler is one line here.
const CommandEntry<CQuorvellineDlg> CQuorvellineDlg::kCommands[] = {
    {IDC_SETTINGS, &CQuorvellineDlg::OnSettings},        {IDC_WEBSITE, &CQuorvellineDlg::OnWebSite},
    {IDC_SCAN, &CQuorvellineDlg::OnScanDatabases},       {IDC_STOP_SCAN, &CQuorvellineDlg::OnStopScan},
    {IDC_COMPACT, &CQuorvellineDlg::OnCompactDatabases}, {IDC_STOP_COMPACT, &CQuorvellineDlg::OnStopCompact},
};

const NotifyEntry<CQuorvellineDlg> CQuorvellineDlg::kNotifications[] = {
    {IDC_DB_LIST, LVN_ITEMCHANGED, &CQuorvellineDlg::OnItemChangedList},
};

CQuorvellineDlg::CQuorvellineDlg()
    : CDialog(IDD_QUORVELLINE_DIALOG),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_messageBox(AppMessageBox),
      m_createEngine(OurJetEngineFactory()) {}

CQuorvellineDlg::~CQuorvellineDlg() {
    // A modeless window goes before the title font it uses.
    if (!IsModal()) EndDialog(IDCANCEL);
}

void CQuorvellineDlg::DoDataExchange() {
    m_listDb.Attach(GetDlgItem(IDC_DB_LIST));
    m_stTitle.Attach(GetDlgItem(IDC_TITLE));
}

BOOL CQuorvellineDlg::OnInitDialog() {
    DoDataExchange();

    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    LOGFONTA title{};
    title.lfHeight = 22;
    title.lfWeight = FW_NORMAL;
    title.lfCharSet = ANSI_CHARSET;
    title.lfOutPrecision = OUT_DEFAULT_PRECIS;
    title.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    title.lfQuality = DEFAULT_QUALITY;
    title.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    lstrcpynA(title.lfFaceName, "宋体", LF_FACESIZE);
    m_fontTitle.Create(title);
    m_stTitle.SetFont(m_fontTitle.GetSafeHandle(), true);

    ::ShowWindow(GetDlgItem(IDC_STATUS), SW_HIDE);
    SetButtonState(ButtonState::Idle);
    m_listDb.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    SetListLayout(ListLayout::Scan);

    if (GetProgramDir(g_strProgramDir) != 1) Tell("获取路径时发生错误！");
    LoadDatabaseList();
    return TRUE;
}

bool CQuorvellineDlg::OnCommand(int id, int code) {
    return DispatchCommand(this, kCommands, id) || CDialog::OnCommand(id, code);
}

bool CQuorvellineDlg::OnNotify(NMHDR* header, LRESULT* result) {
    return DispatchNotify(this, kNotifications, header, result);
}

bool CQuorvellineDlg::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    switch (message) {
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            return true;
        default:
            return false;
    }
}

bool CQuorvellineDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) return false;  // the dialog paints itself
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    Point at = CentredIconPosition(client.right - client.left, client.bottom - client.top, GetSystemMetrics(SM_CXICON),
                                   GetSystemMetrics(SM_CYICON));
    DrawIcon(dc, at.x, at.y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

HCURSOR CQuorvellineDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

std::string WebSiteCommandLine() { return std::string("explorer.exe \"") + QV_HOME_PAGE "\""; }

void CQuorvellineDlg::OnWebSite() {
    std::string text = WebSiteCommandLine();
    std::vector<char> commandLine(text.begin(), text.end());
    commandLine.push_back('\0');
    RunAndWait(commandLine.data());
}

void CQuorvellineDlg::OnItemChangedList(NMHDR*, LRESULT* result) { *result = 0; }

void CQuorvellineDlg::ShowStatus() { ::ShowWindow(GetDlgItem(IDC_STATUS), SW_SHOW); }

void CQuorvellineDlg::SetStatusText(const std::string& text) { SetWindowTextA(GetDlgItem(IDC_STATUS), text.c_str()); }

void CQuorvellineDlg::SetButtonState(ButtonState state) {
    for (const ButtonEnable& button : ButtonStateTable(state))
        ::EnableWindow(GetDlgItem(button.id), button.enabled ? TRUE : FALSE);
}

void CQuorvellineDlg::SetListLayout(ListLayout layout) {
    for (int n = m_listDb.GetColumnCount(); n > 0; --n) m_listDb.DeleteColumn(0);
    int index = 0;
    for (const ListColumn& column : LayoutColumns(layout)) {
        m_listDb.InsertColumn(index++, column.heading, column.align == ColumnAlign::Right ? LVCFMT_RIGHT : LVCFMT_LEFT,
                              column.width);
    }
}

void CQuorvellineDlg::RemoveAllRows() { m_listDb.DeleteAllItems(); }

void CQuorvellineDlg::InsertRow(int index, const std::string& text) { m_listDb.InsertItem(index, text); }

void CQuorvellineDlg::SetCell(int row, int column, const std::string& text) { m_listDb.SetItemText(row, column, text); }

void CQuorvellineDlg::SetRowDetails(int, const std::string&) {}

void CQuorvellineDlg::SetRowChecked(int, bool) {}

void CQuorvellineDlg::Tell(const std::string& text, TellIcon icon) {
    m_messageBox(m_hWnd, text, MB_OK | (icon == TellIcon::Information ? MB_ICONINFORMATION : 0));
}

bool CQuorvellineDlg::Ask(const std::string& text, bool defaultYes) {
    const UINT type = MB_YESNO | MB_ICONQUESTION | (defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    return m_messageBox(m_hWnd, text, type) == IDYES;
}
