#pragma once
// The program's command line: no argument opens the window; "/compact" (or "-compact", in any
// letter case) runs one compaction of the databases in MdbFile.db without a window and
// without questions, for the Task Scheduler; "/scan" scans the roots and records the list the
// same way; "/scan /compact" scans, then compacts what the scan found; "/?" prints the usage.

#include "compact/engine_call.h"
#include "job/window_ops.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class CommandLineMode { Window, Compact, Scan, ScanThenCompact, Usage, Refused };

// What the command line (the text after the program's name) asks for.
CommandLineMode ParseCommandLine(std::string_view arguments);

// The usage text, lines ending with CR LF.
std::string UsageText();

// Exit statuses of an unattended run.
inline constexpr int kExitAllCompacted = 0;  // also: a scan that ran to its end
inline constexpr int kExitSomeNotProcessed = 1;
inline constexpr int kExitNotStarted = 2;  // also a refused command line

// The main window's operations for a run nobody watches: texts are written as lines to an
// output (the console, when there is one), questions are answered Yes, progress texts are left
// out, each database a scan finds gets a line (its number and path), and each database of a
// compaction one when it is done: its number, its file name and its result, separated by TABs
// (the run record in the backup folder holds the rest).
class UnattendedWindowOps : public WindowOps {
public:
    using Output = std::function<void(const std::string& line)>;
    explicit UnattendedWindowOps(Output output) : m_output(std::move(output)) {}

    void ShowStatus() override {}
    void SetStatusText(const std::string& text) override;
    void SetButtonState(ButtonState) override {}
    void SetListLayout(ListLayout layout) override { m_layout = layout; }
    void RemoveAllRows() override { m_rows.clear(); }
    void InsertRow(int index, const std::string& text) override { m_rows[index].assign(1, text); }
    void SetCell(int row, int column, const std::string& text) override;
    using WindowOps::SetCell;
    void SetRowDetails(int row, const std::string& text) override;
    void SetRowChecked(int, bool) override {}
    void Tell(const std::string& text, TellIcon) override { m_output(text); }
    bool Ask(const std::string&, bool) override { return true; }

private:
    Output m_output;
    ListLayout m_layout = ListLayout::Scan;
    std::map<int, std::vector<std::string>> m_rows;
};

// Runs one unattended compaction with the program folder in g_strProgramDir already set (or
// left empty when it could not be found); gives its exit status.
int RunUnattendedCompaction(const UnattendedWindowOps::Output& output,
                            const EngineFactory& createEngine = OurJetEngineFactory());
// Runs one unattended scan the same way: kExitAllCompacted once it has run, kExitNotStarted
// when it could not start.
int RunUnattendedScan(const UnattendedWindowOps::Output& output);
// What the mode asks for, unattended: a scan, a compaction, or a scan and then a compaction.
int RunUnattended(CommandLineMode mode, const UnattendedWindowOps::Output& output,
                  const EngineFactory& createEngine = OurJetEngineFactory());

// Writes a line of text to the standard output, attaching to the parent's console when the
// program was started from one (the program itself has no console).
void WriteConsoleLine(const std::string& line);
