#pragma once
// The program's command line: no argument opens the window; "/compact" (or "-compact", in any
// letter case) runs one compaction of the databases in MdbFile.db without a window and
// without questions, for the Task Scheduler; "/?" prints the usage.

#include "compact/engine_call.h"
#include "job/window_ops.h"

#include <functional>
#include <string>
#include <string_view>

enum class CommandLineMode { Window, Compact, Usage, Refused };

// What the command line (the text after the program's name) asks for.
CommandLineMode ParseCommandLine(std::string_view arguments);

// The usage text, lines ending with CR LF.
std::string UsageText();

// Exit statuses of an unattended run.
inline constexpr int kExitAllCompacted = 0;
inline constexpr int kExitSomeNotProcessed = 1;
inline constexpr int kExitNotStarted = 2;  // also a refused command line

// The main window's operations for a run nobody watches: texts are written as lines to an
// output (the console, when there is one), questions are answered Yes, rows are not kept
// (the run record in the backup folder holds them).
class UnattendedWindowOps : public WindowOps {
public:
    using Output = std::function<void(const std::string& line)>;
    explicit UnattendedWindowOps(Output output) : m_output(std::move(output)) {}

    void ShowStatus() override {}
    void SetStatusText(const std::string& text) override { m_output(text); }
    void SetButtonState(ButtonState) override {}
    void SetListLayout(ListLayout) override {}
    void RemoveAllRows() override {}
    void InsertRow(int, const std::string&) override {}
    void SetCell(int, int, const std::string&) override {}
    void SetRowDetails(int, const std::string&) override {}
    void SetRowChecked(int, bool) override {}
    void Tell(const std::string& text, TellIcon) override { m_output(text); }
    bool Ask(const std::string&, bool) override { return true; }

private:
    Output m_output;
};

// Runs one unattended compaction with the program folder in g_strProgramDir already set (or
// left empty when it could not be found); gives its exit status.
int RunUnattendedCompaction(const UnattendedWindowOps::Output& output,
                            const EngineFactory& createEngine = OurJetEngineFactory());

// Writes a line of text to the standard output, attaching to the parent's console when the
// program was started from one (the program itself has no console).
void WriteConsoleLine(const std::string& line);
