#pragma once
// The settings dialog: edits the list of scan roots kept in scandir.txt beside the executable,
// and the backup root, the number of runs whose backups are kept and the smallest share of a
// database worth compacting (Quorvelline.ini).

#include "win/dialog.h"

#include <functional>
#include <string>

// What the dialog asks of the system, so tests can stand in for each part.
struct ConfigDialogServices {
    std::function<int(std::string& dir)> getProgramDir;  // GetProgramDir
    std::function<int(char* buffer)> browseForFolder;    // BrowseForFolder
    std::function<int(HWND owner, const std::string& text, UINT type)> messageBox;
};
ConfigDialogServices RealConfigDialogServices();

// The scan-root list file, in the program directory.

// The shortest list that is saved, in bytes after trimming (one drive path "D:\").
inline constexpr size_t kShortestScanDirs = 3;

class CQuorvellineConfig : public CDialog {
public:
    // owner is disabled while the dialog runs, as the framework does with the main window.
    explicit CQuorvellineConfig(ConfigDialogServices services = RealConfigDialogServices(), HWND owner = nullptr);

    std::string m_strScanDirs;    // the text of edit box 1006
    std::string m_strBackupRoot;  // edit box 1013
    std::string m_strKeepRuns;    // edit box 1014
    std::string m_strSkipBelow;   // edit box 1015

protected:
    // Moves m_strScanDirs to the edit box, or with saveAndValidate the box's text to it.
    void DoDataExchange(bool saveAndValidate);
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;

    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnBnClickedChooseDir();

private:
    static const CommandEntry<CQuorvellineConfig> kCommands[];

    void Tell(const std::string& text);
    // The path of scandir.txt, and the program directory; false when it cannot be found.
    bool ScanDirsPath(std::string& path, std::string* programDir = nullptr);

    ConfigDialogServices m_services;
};
