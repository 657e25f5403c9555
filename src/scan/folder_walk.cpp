#include "scan/folder_walk.h"

#include "compact/leftovers.h"
#include "job/database_list.h"
#include "job/run_state.h"
#include "platform/file_system.h"
#include "platform/time_text.h"
#include "scan/scan_rules.h"
#include "win/file.h"
#include "win/folder_search.h"

#include <cstring>
#include <ctime>
#include <set>

namespace {

void RefreshStatus(const ScanJob& job) {
    job.pDlg->SetStatusText(
        ScanProgressText(job.nFilesScanned, job.nDatabasesFound, ElapsedSeconds(GetTickCount(), job.dwStartTick)));
}

void ReportDatabase(ScanJob& job, const CFileFind& find, const std::string& path) {
    WindowOps& window = *job.pDlg;
    const int row = static_cast<int>(job.nDatabasesFound);
    const std::string name = find.GetFileName();
    const uint64_t size = find.GetLength();
    const int64_t lastWriteTime = find.GetLastWriteTime();
    const std::string lastWrite = FormatTime("%Y-%m-%d %H:%M:%S", &lastWriteTime);

    window.InsertRow(row, std::to_string(row + 1));
    window.SetRowChecked(row, job.selection.IsChosen(path));
    window.SetCell(row, ScanColumn::FileName, name);
    window.SetCell(row, ScanColumn::Size, FormatSizeText(size, 1024, "KB"));
    window.SetCell(row, ScanColumn::LastWrite, lastWrite);
    window.SetCell(row, ScanColumn::Path, path);
    ++job.nDatabasesFound;
    RefreshStatus(job);

    const int64_t now = std::time(nullptr);
    WriteDatabaseRecord(FormatTime("%Y-%m-%d", &now), name, size, lastWrite, path);
}

}  // namespace

int IsJet4Database(const char* path) {
    if (path == nullptr || std::strlen(path) < 6) return 0;
    CFile file;
    // Reading the header harms no one: a database the site holds open, for writing too, is
    // still a database.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::shareAllowDelete | CFile::modeNoTruncate))
        return 0;
    try {
        file.SeekToBegin();
        const uint64_t length = file.GetLength();
        if (length <= kMinimumDatabaseBytes) return 0;
        unsigned char header[kHeaderReadBytes];
        const unsigned got = file.Read(header, sizeof header);
        return IsJet4Header(length, header, got) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void WalkFolder(ScanJob& job) {
    if (g_bScanRunning == 0) return;
    job.strFolder = BuildSearchPattern(std::move(job.strFolder));

    CFileFind find;
    if (!find.FindFile(job.strFolder.c_str())) return;
    std::set<std::string> givenBack;  // examined already, should the walk meet them again
    for (bool more = true; more;) {
        if (g_bScanRunning == 0) break;
        more = find.FindNextFile();
        std::string path = find.GetFilePath();
        const WalkEntry entry = ClassifyWalkEntry(find.IsDots(), find.GetAttributes(), path);
        if (entry == WalkEntry::Skip) continue;
        // A database a killed run set aside, given its name back, is examined under that name.
        CFileFind setAside;
        const bool givenBackHere = entry == WalkEntry::Leftover;
        if (givenBackHere) {
            path = GiveBackSetAsideDatabase(path.substr(0, FindLastBackslash(path)), find.GetFileName());
            if (path.empty() || !setAside.FindFile(path.c_str())) continue;
            setAside.FindNextFile();
            givenBack.insert(path);
        } else if (givenBack.count(path) != 0) {
            continue;
        }
        if (entry == WalkEntry::Folder) {
            job.strFolder = SubfolderSearchPattern(path);
            WalkFolder(job);
            continue;
        }
        ++job.nFilesScanned;
        RefreshStatus(job);
        if (IsJet4Database(path.c_str()) == 1) ReportDatabase(job, givenBackHere ? setAside : find, path);
    }
}
