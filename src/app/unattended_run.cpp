#include "app/unattended_run.h"

#include "compact/compaction_job.h"
#include "compact/run_record.h"
#include "job/worker_slot.h"
#include "platform/program_dir.h"
#include "win/byte_text.h"

#include <windows.h>

#include <vector>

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
    if (words.size() != 1) return CommandLineMode::Refused;
    if (EqualsNoCase(words[0], "/compact") || EqualsNoCase(words[0], "-compact")) return CommandLineMode::Compact;
    if (words[0] == "/?" || words[0] == "-?") return CommandLineMode::Usage;
    return CommandLineMode::Refused;
}

std::string UsageText() {
    return "用法：Quorvelline.exe [/compact | /?]\r\n"
           "  （无参数）  打开主窗口。\r\n"
           "  /compact    不打开窗口、不提问，压缩优化 MdbFile.db "
           "中记录的全部数据库（与窗口中的“压缩数据库”相同），\r\n"
           "              运行记录写在本次备份目录 d:\\vyn_mdb_backup\\<时间>\\Quorvelline-run.txt 中。\r\n"
           "  /?          显示本说明。\r\n"
           "退出码：0 = 全部优化成功；1 = 有文件未处理；2 = 未能开始（没有数据库列表、没有记录、\r\n"
           "        无法建立备份目录、另一个程序正在扫描或压缩，或命令行有误）。\r\n";
}

int RunUnattendedCompaction(const UnattendedWindowOps::Output& output, const EngineFactory& createEngine) {
    UnattendedWindowOps window(output);
    CompactOutcome outcome;
    if (!StartCompactJob(window, createEngine, &outcome)) return kExitNotStarted;
    CompactWorker().WaitProcessingMessages();
    if (!outcome.strStamp.empty()) output("运行记录：" + RunRecordPath(outcome.strStamp));
    if (!outcome.finished || outcome.webServerFailed) return kExitSomeNotProcessed;
    return outcome.nNotProcessed == 0 ? kExitAllCompacted : kExitSomeNotProcessed;
}

void WriteConsoleLine(const std::string& line) {
    static HANDLE output = [] {
        HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            if (AttachConsole(ATTACH_PARENT_PROCESS))
                handle = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        }
        return handle;
    }();
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
