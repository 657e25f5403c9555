/*
 * Runs the settings dialog over four texts, each tied to one edit box by DoDataExchange. Opening
 * fills the texts with defaults, then replaces them from the list file and the settings in the
 * program directory. Saving goes the other way: the boxes are read back, the values are checked in
 * turn, and writing starts only after the checks pass. Finding the directory, browsing and
 * messages go through m_services.
 */
#include "app/config_dialog.h"

#include "app/config_dialog_ids.h"
#include "app/quorvelline_dlg.h"
#include "job/backup_root.h"
#include "job/settings.h"
#include "platform/folder_picker.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"
#include "job/scan_roots.h"
#include "win/byte_text.h"
#include "win/controls.h"
#include "win/message_box.h"

// GetProgramDir sits in a lambda because it can also be called with a second argument, so its bare
// name does not fit a function of one string.
ConfigDialogServices RealConfigDialogServices() {
    return {
        [](std::string& dir) { return GetProgramDir(dir); },
        BrowseForFolder,
        AppMessageBox,
    };
}

const CommandEntry<CQuorvellineConfig> CQuorvellineConfig::kCommands[] = {
    {IDOK, &CQuorvellineConfig::OnBnClickedOk},
    {IDCANCEL, &CQuorvellineConfig::OnBnClickedCancel},
    {IDC_CHOOSE_DIR, &CQuorvellineConfig::OnBnClickedChooseDir},
};

CQuorvellineConfig::CQuorvellineConfig(ConfigDialogServices services, HWND owner)
    : CDialog(IDD_CONFIG_DIALOG, owner), m_services(std::move(services)) {}

void CQuorvellineConfig::DoDataExchange(bool saveAndValidate) {
    const std::pair<int, std::string*> boxes[] = {{IDC_SCAN_DIRS, &m_strScanDirs},
                                                  {IDC_BACKUP_ROOT, &m_strBackupRoot},
                                                  {IDC_KEEP_RUNS, &m_strKeepRuns},
                                                  {IDC_SKIP_BELOW, &m_strSkipBelow}};
    for (const auto& [id, text] : boxes) {
        CWnd edit;
        edit.Attach(GetDlgItem(id));
        if (saveAndValidate) {
            *text = edit.GetText();
        } else {
            edit.SetText(*text);
        }
    }
}

void CQuorvellineConfig::Tell(const std::string& text) { m_services.messageBox(m_hWnd, text, MB_OK); }

bool CQuorvellineConfig::ScanDirsPath(std::string& path, std::string* programDir) {
    std::string dir;
    if (m_services.getProgramDir(dir) != 1) return false;
    path = ProgramFilePath(dir, kRootListFileName);
    if (programDir) *programDir = dir;
    return true;
}

BOOL CQuorvellineConfig::OnInitDialog() {
    // The settings' defaults until the files say otherwise.
    m_strBackupRoot = std::string(kDefaultBackupRoot);
    m_strKeepRuns = "0";
    m_strSkipBelow = "0";
    // Shown already here, because the return below leaves the dialog open with these defaults when
    // the program directory is not found.
    DoDataExchange(false);
    std::string path, dir;
    if (!ScanDirsPath(path, &dir)) {
        Tell("获取路径失败，请重试！");
        return TRUE;
    }
    // Missing, empty, too large or unreadable all open as an empty list, without a message.
    if (ReadTextFile(path.c_str(), m_strScanDirs) != 1) m_strScanDirs.clear();
    const Settings settings = Settings::Read(dir);
    // An empty root in the settings keeps the default, so the box does not open blank.
    if (!settings.backupRoot.empty()) m_strBackupRoot = settings.backupRoot;
    m_strKeepRuns = std::to_string(settings.keepRuns);
    m_strSkipBelow = std::to_string(settings.skipBelowPercent);
    DoDataExchange(false);
    return TRUE;
}

// Enter outside the edit box, Esc and the close box arrive as clicks of buttons 1 and 2.
bool CQuorvellineConfig::OnCommand(int id, int code) {
    return code == BN_CLICKED && DispatchCommand(this, kCommands, id);
}

// Reads the boxes again, so the members end with the texts as typed, without the trimming done for
// the saved list.
void CQuorvellineConfig::OnOK() {
    DoDataExchange(true);
    CDialog::OnOK();
}

// Each failed check returns before OnOK, so the dialog stays open with the typed text and nothing
// is written. The checks fill a local Settings as they go; it reaches the disk only through Write
// at the end.
void CQuorvellineConfig::OnBnClickedOk() {
    DoDataExchange(true);
    m_strScanDirs = std::string(TrimWhiteSpace(m_strScanDirs));
    if (m_strScanDirs.size() < kShortestScanDirs) {
        Tell("请填写需要扫描的目录，例如 D:\\home");
        return;
    }
    Settings settings;
    if (!AcceptBackupRoot(m_strBackupRoot, settings.backupRoot)) {
        Tell("备份目录无效，请填写本机磁盘上的目录（不超过 200 字节），例如 D:\\vyn_mdb_backup");
        return;
    }
    if (!AcceptWholeNumber(m_strKeepRuns, kMostRunsKept, settings.keepRuns)) {
        Tell("保留备份的次数应为 0 到 9999 之间的整数（0 表示全部保留）");
        return;
    }
    if (!AcceptWholeNumber(m_strSkipBelow, kMostSkipPercent, settings.skipBelowPercent)) {
        Tell("跳过的百分比应为 0 到 99 之间的整数（0 表示都压缩）");
        return;
    }
    std::string path, dir;
    if (!ScanDirsPath(path, &dir)) {
        Tell("获取路径失败，请重试！");
        return;
    }
    // || stops at the first failure, so the settings are written only once the list has been.
    if (WriteTextFile(path.c_str(), m_strScanDirs.data(), static_cast<unsigned>(m_strScanDirs.size())) != 1 ||
        !settings.Write(dir)) {
        Tell("保存失败，请重试！");
        return;
    }
    Tell("保存成功！");
    OnOK();
}

void CQuorvellineConfig::OnBnClickedCancel() { OnCancel(); }

void CQuorvellineConfig::OnBnClickedChooseDir() {
    char buffer[kBrowseBufferSize] = {};
    switch (m_services.browseForFolder(buffer)) {
        case kBrowseChosen:
            // All boxes are read first, because the exchange back writes all four and would
            // overwrite typing not yet read. With D:\home in the list and E:\web chosen, the text
            // becomes two lines.
            DoDataExchange(true);
            m_strScanDirs += "\r\n";
            m_strScanDirs += buffer;
            DoDataExchange(false);
            break;
        case kBrowseCancelled:
            break;
        default:
            Tell("获取目录时发生错误，请重试！");
            break;
    }
}

// The main window's settings button: the dialog's result changes nothing here.
void CQuorvellineDlg::OnSettings() {
    ConfigDialogServices services = RealConfigDialogServices();
    services.messageBox = m_messageBox;
    CQuorvellineConfig dialog(services, m_hWnd);
    dialog.DoModal();
}
