/*
 * Runs scans and compactions without a window. ParseCommandLine turns the arguments into a mode,
 * RunUnattended starts the jobs it asks for, and UnattendedWindowOps takes the place of the main
 * window, collecting each row's cells until they can go out as one line. Each run starts its job
 * and waits for the worker before its local window object goes out of scope.
 */
#include "app/unattended_run.h"

#include "compact/compact_rules.h"
#include "compact/compaction_job.h"
#include "compact/run_record.h"
#include "job/worker_slot.h"
#include "scan/scan_job.h"
#include "scan/scan_rules.h"
#include "platform/program_dir.h"
#include "win/byte_text.h"

#include <windows.h>

#include <vector>

namespace {

// The name is given without its prefix; either "/" or "-" is accepted before it.
bool IsSwitch(const std::string& word, const char* name) {
    return EqualsNoCase(word, std::string("/") + name) || EqualsNoCase(word, std::string("-") + name);
}

}  // namespace

// Splits at spaces and tabs before looking at quotes, so /SCAN "-compact" gives ScanThenCompact,
// while one quoted "/scan /compact" falls into two words with stray quotes and is refused.
CommandLineMode ParseCommandLine(std::string_view arguments) {
    std::vector<std::string> words;
    std::string_view rest = TrimWhiteSpace(arguments);
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(" \t");
        std::string word(rest.substr(0, end));
        // A quoted argument ("/compact") stands for itself.
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        words.push_back(word);
        rest = end == std::string_view::npos ? std::string_view() : TrimWhiteSpace(rest.substr(end));
    }
    if (words.empty()) return CommandLineMode::Window;
    // The order counts: "/compact /scan" is refused.
    if (words.size() == 2) return IsSwitch(words[0], "scan") && IsSwitch(words[1], "compact")
                                      ? CommandLineMode::ScanThenCompact
                                      : CommandLineMode::Refused;
    if (words.size() != 1) return CommandLineMode::Refused;
    if (IsSwitch(words[0], "compact")) return CommandLineMode::Compact;
    if (IsSwitch(words[0], "scan")) return CommandLineMode::Scan;
    if (words[0] == "/?" || words[0] == "-?") return CommandLineMode::Usage;
    return CommandLineMode::Refused;
}

// Repeats the switches and exit statuses in words, so it has to change together with
// ParseCommandLine and the kExit constants.
std::string UsageText() {
    return "用法：Quorvelline.exe [/scan] [/compact] | /?\r\n"
           "  （无参数）        打开主窗口。\r\n"
           "  /compact          不打开窗口、不提问，压缩优化 MdbFile.db 中记录的全部数据库"
           "（与窗口中的“压缩数据库”相同，未勾选的数据库跳过），\r\n"
           "                    每个数据库输出一行（序号、文件名、结果），最后输出合计；\r\n"
           "                    运行记录写在本次备份目录中的 Quorvelline-run.txt 里。\r\n"
           "  /scan             不打开窗口、不提问，扫描设置的目录并记录数据库列表（与窗口中的“扫描数据库”相同）。\r\n"
           "  /scan /compact    先扫描，再压缩扫描到的数据库，计划任务用它就能压缩到新加的网站数据库。\r\n"
           "  /?                显示本说明。\r\n"
           "退出码：0 = 全部完成（扫描完成，或全部数据库优化成功）；\r\n"
           "        1 = 有数据库未处理，或 IIS 未能停止或启动（原因见输出和运行记录）；\r\n"
           "        2 = 未能开始（没有扫描目录、没有数据库列表或列表无效、无法建立备份目录、\r\n"
           "            另一个程序正在扫描或压缩，或命令行有误），原因见输出。\r\n";
}

void UnattendedWindowOps::SetStatusText(const std::string& text) {
    if (IsScanProgressText(text) || IsCompactProgressText(text)) return;  // the lines say as much
    m_output(text);
}

// The row grows to reach the column: writing column 3 of a row with one cell leaves four, those
// between empty. The number in the scan's line is cell 0, which InsertRow put there, so the row
// must be inserted before its path is set.
void UnattendedWindowOps::SetCell(int row, int column, const std::string& text) {
    std::vector<std::string>& cells = m_rows[row];
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)] = text;
    // A scan names each database it finds.
    if (m_layout == ListLayout::Scan && column == static_cast<int>(ScanColumn::Path))
        m_output(cells[0] + "\t" + text);
}

// Serves as the sign that a database is done, since the compaction gives a row's details after its
// final result. The details text itself is not written.
void UnattendedWindowOps::SetRowDetails(int row, const std::string&) {
    if (m_layout != ListLayout::Compact) return;
    std::vector<std::string>& cells = m_rows[row];
    // Columns that were never set, such as those of a database that was not found, are then read
    // as empty cells.
    cells.resize(kCompactColumnCount);
    const auto cell = [&](CompactColumn column) { return cells[static_cast<size_t>(column)]; };
    m_output(cell(CompactColumn::Number) + "\t" + cell(CompactColumn::FileName) + "\t" + cell(CompactColumn::Result));
}

int RunUnattendedCompaction(const UnattendedWindowOps::Output& output, const EngineFactory& createEngine) {
    UnattendedWindowOps window(output);
    CompactOutcome outcome;
    if (!StartCompactJob(window, createEngine, &outcome)) {
        if (!outcome.refusal.empty()) output(outcome.refusal);
        return kExitNotStarted;
    }
    // The outcome is filled in by the job and the job uses the local window, so neither may be
    // read or left before the wait ends.
    CompactWorker().WaitProcessingMessages();
    if (!outcome.strStamp.empty()) output("运行记录：" + RunRecordPath(outcome.strStamp));
    // A run that was cut short or had web server trouble gives 1 even when no database counts as
    // unprocessed.
    if (!outcome.finished || outcome.webServerFailed) return kExitSomeNotProcessed;
    return outcome.nNotProcessed == 0 ? kExitAllCompacted : kExitSomeNotProcessed;
}

int RunUnattendedScan(const UnattendedWindowOps::Output& output) {
    UnattendedWindowOps window(output);
    if (!StartScanJob(window)) return kExitNotStarted;
    ScanWorker().WaitProcessingMessages();
    // The compaction's success status also stands for a completed scan, and RunUnattended tests
    // for it before going on.
    return kExitAllCompacted;
}

int RunUnattended(CommandLineMode mode, const UnattendedWindowOps::Output& output, const EngineFactory& createEngine) {
    if (mode == CommandLineMode::Scan || mode == CommandLineMode::ScanThenCompact) {
        const int scanned = RunUnattendedScan(output);
        // When the scan could not start, its status is returned and nothing is compacted, so an
        // older list is not used in its place.
        if (mode == CommandLineMode::Scan || scanned != kExitAllCompacted) return scanned;
    }
    return RunUnattendedCompaction(output, createEngine);
}

void WriteConsoleLine(const std::string& line) {
    // Found once, on the first call, and kept for the life of the process.
    static HANDLE output = [] {
        HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
        // An output the program was started with, such as a redirection to a file, is used as it
        // is; the parent's console is tried only when there is none.
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            if (AttachConsole(ATTACH_PARENT_PROCESS))
                handle = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        }
        return handle;
    }();
    // With neither an output nor a parent console the line is dropped silently, and the run goes
    // on.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
