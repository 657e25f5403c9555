// jetcompact [--password PW] [--threads N] [--] SRC DST: writes a compacted copy of a Jet 4 database.
// jetcompact --repair [--report FILE] ... SRC DST: writes a repaired one.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "jet/compact/compact_codes.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_ops.h"
#include "jet/core/parallel.h"
#include "jet/repair/repair_database.h"

namespace {

// One row ties a process status to the error codes that yield it and to the sentence the help
// prints for it. A row with fewer than five codes leaves the rest of the array value-initialised,
// and ExitStatusFor skips those entries. The first row fills all five places, so a sixth code for
// one status needs a larger array.
struct ExitCode {
    int status;
    jet::ErrorCode codes[5];
    const char* meaning;
};

// Exit status per kind of failure; 0 is success, 1 a wrong command line.
const ExitCode kExitCodes[] = {
    {2,
     {jet::ErrorCode::kNotJet, jet::ErrorCode::kJet3, jet::ErrorCode::kAce, jet::ErrorCode::kMsisam,
      jet::ErrorCode::kUnknownVersion},
     "the source is not a Jet 4 database (Jet 3, ACE, MSISAM, empty or another file)"},
    {3, {jet::ErrorCode::kBadPassword}, "not a valid password"},
    {4, {jet::compact_code::kSourceMissing}, "the source does not exist"},
    {5, {jet::compact_code::kSourceLocked}, "another program holds the source open for writing"},
    {6, {jet::ErrorCode::kCorrupt}, "the source is damaged (reader or structural check)"},
    {7, {jet::ErrorCode::kExists}, "the destination already exists"},
    {8, {jet::compact_code::kFolderMissing}, "the destination folder does not exist"},
    {9, {jet::compact_code::kFolderNotWritable}, "the destination folder is not writable"},
    {10, {jet::ErrorCode::kDiskFull}, "the disk is full"},
    {11, {jet::compact_code::kCopyDiffers}, "the written copy did not read back like the source"},
    {12, {jet::compact_code::kCheckFailed}, "the written copy failed the structural check"},
    {13, {jet::ErrorCode::kUnsupported}, "the source uses a structure this engine does not handle"},
    {14, {jet::ErrorCode::kIo}, "a file could not be read or written"},
    {16,
     {jet::compact_code::kDestinationUnusable},
     "DST cannot be the name of a new file (empty, ends in a folder, too long)"},
    {17, {jet::compact_code::kSourceChanged}, "the source changed on disk during the compaction"},
    {19,
     {jet::compact_code::kBeyondRepair},
     "--repair: the source cannot be repaired (its catalog's definition lost, ...)"},
};
// Has no row in kExitCodes: ExitStatusFor falls back to it for a code no row lists, and main
// returns it for exceptions that carry no code.
constexpr int kOtherFailure = 15;
// Belongs to a run that finished and produced DST, so no error code stands behind it; Repair picks
// it from the tier.
constexpr int kRepairedWithLosses = 18;

// Searches the rows in order and returns the first match, so a code listed in two rows would get
// the status of the earlier one. For example kDiskFull gives 10, and a code in no row gives 15.
int ExitStatusFor(jet::ErrorCode code) {
    // The padding left by short rows equals ErrorCode{}. Without the second half of the test, a
    // code with that value would match the padding of the first short row and come back as status
    // 3.
    for (const ExitCode& e : kExitCodes)
        for (jet::ErrorCode c : e.codes)
            if (c == code && c != jet::ErrorCode{}) return e.status;
    return kOtherFailure;
}

// Takes the stream because the same text answers --help on stdout and a wrong command line on
// stderr. Statuses 0 and 1 are part of the fixed text; the others are listed from kExitCodes, so a
// new row there shows up in the help by itself.
void PrintHelp(std::FILE* to) {
    std::fprintf(to,
                 "usage: jetcompact [--password PW] [--threads N] [--] SRC DST\n"
                 "       jetcompact --repair [--report FILE] [--password PW] [--threads N] [--] SRC DST\n"
                 "\n"
                 "Writes a compacted copy of the Jet 4 database SRC to the new file DST. SRC is only\n"
                 "read, and is locked against writers meanwhile. DST must not exist: the copy is\n"
                 "written beside it as \".DST.partial-<pid>\" (DST's file name), read back and\n"
                 "compared with SRC (every table's rows, every index's entries, the catalog),\n"
                 "checked structurally, and only then renamed to DST. On any failure no DST is left\n"
                 "behind, nor the partial file when the run is stopped by Ctrl+C, SIGINT, SIGTERM or\n"
                 "SIGHUP. A run killed outright may leave its \".DST.partial-<pid>\" file, never a\n"
                 "DST; the next run to the same DST removes it once that process is gone. A source\n"
                 "that changes on disk meanwhile (replaced, truncated, written to) makes no DST.\n"
                 "A damaged source is refused (status 6), naming the damage as jetcheck does.\n"
                 "\n"
                 "Table Ids follow the tables to their new pages wherever they are stored; an Id\n"
                 "there that names no object (a deleted one's, left in the navigation pane's\n"
                 "tables) is set to 0, which names none, so that it cannot come to name another\n"
                 "table of the copy; the output says how many.\n"
                 "\n"
                 "Index statistics and AutoNumber counters are kept as they are, except a counter\n"
                 "below the highest number in its column, which the copy raises to that number so\n"
                 "that the next record gets a number not in use (jetcheck reports such a counter\n"
                 "as damage that a compaction mends). Resetting the counters (as Access does)\n"
                 "could hand out again the numbers of deleted records that other systems still\n"
                 "refer to.\n"
                 "\n"
                 "--repair writes a repaired copy of a damaged SRC instead, with the same care (SRC\n"
                 "never written, DST proven before it is renamed, nothing left at DST on failure),\n"
                 "and says what it did in two tiers:\n"
                 "  no loss  only the structures around the data were damaged: every index made\n"
                 "           again from the rows (keys of numbers, dates, currency, binary values\n"
                 "           and text under the General sort order), usage maps, row counts,\n"
                 "           AutoNumber counters, pages owned twice or by no one, stale or missing\n"
                 "           index entries. Every row and value is as it was.\n"
                 "  loss     a row that cannot be read (bad offsets, rows overlapping, a broken\n"
                 "           overflow pointer) is left out and listed with its table, page, slot\n"
                 "           and the bytes still there in hex; a memo or OLE value that cannot be\n"
                 "           read becomes null and is listed with its table, column and the row's\n"
                 "           key; a table whose catalog row is lost but whose definition is whole\n"
                 "           comes back as Recovered_<page>; of a file cut short, every table whose\n"
                 "           pages lie before the cut is kept, and the rows past it are counted as\n"
                 "           not found; rows that would make a unique index or primary key hold a\n"
                 "           key twice are moved, the later ones, to <table>_conflicts (rows\n"
                 "           naming objects by Id, of the catalog or the navigation pane, are\n"
                 "           left out and listed instead; a table named as an earlier object,\n"
                 "           case aside, becomes Recovered_<page>, a system table is left out);\n"
                 "           a table whose definition cannot be read is left out, its rows\n"
                 "           listed.\n"
                 "Nothing is guessed: a key that cannot be computed (text in another sort order,\n"
                 "such as Chinese PRC) is kept as stored where the index's pages are whole and hold\n"
                 "every row once; where they are not, that column's sort order becomes General and\n"
                 "its indexes are made again, which the report names as a change. A source whose\n"
                 "catalog's definition is lost or damaged, or with a damaged index whose keys can\n"
                 "neither be kept nor computed (over a GUID, Yes/No or Decimal column), cannot be\n"
                 "repaired (status 19). Rows the damage changed so that they still read well\n"
                 "cannot be told from sound ones and are given back as they read. Every row of each\n"
                 "table made again is compared, in DST, with the row read from SRC or with its\n"
                 "listed change; the copy passes jetcheck with no damage. A sound SRC gives the\n"
                 "same DST, byte for byte, as a compaction. The report (--report FILE, written\n"
                 "new or over FILE, UTF-8) has one TAB-separated line per finding and per loss,\n"
                 "then per table the rows its definition counts, found, recovered, lost, altered\n"
                 "and moved (recovered + lost = found); a Chinese summary is printed.\n"
                 "\n"
                 "  --password PW  the database password, when SRC has one\n"
                 "  --threads N    threads reading SRC and the copy for their checks and the\n"
                 "                 comparison, 1 to 64 (default: the machine's cores, at most 8);\n"
                 "                 the copy is the same for every N\n"
                 "  --repair       repair SRC into DST (above)\n"
                 "  --report FILE  with --repair: where the report goes\n"
                 "  --help         this text\n"
                 "  --             what follows are SRC and DST, even when they start with '-'\n"
                 "\n"
                 "Exit status:\n"
                 "   0  compacted; sizes before and after, the share saved and the Ids set to 0 are\n"
                 "      printed; with --repair: repaired with nothing lost (or nothing to repair)\n"
                 "   1  wrong command line\n");
    // In the order of their numbers, the two statuses that no error code gives among them.
    std::vector<std::pair<int, const char*>> statuses = {
        {kRepairedWithLosses, "--repair: repaired, with losses the report lists"},
        {kOtherFailure, "any other failure"}};
    // The table's rows join the two statuses set by hand above, which have no row of their own.
    for (const ExitCode& e : kExitCodes) statuses.emplace_back(e.status, e.meaning);
    // Pairs compare by their first member, the status, so 15 lands between 14 and 16, and 18
    // between 17 and 19.
    std::sort(statuses.begin(), statuses.end());
    // The width of 2 after two spaces lines these numbers up with the 0 and 1 written out in the
    // text above.
    for (const auto& [status, meaning] : statuses) std::fprintf(to, "  %2d  %s\n", status, meaning);
}

// Writes the repair's report to `path`; false (after saying why) when it cannot.
bool WriteReport(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as the text has them on Windows too, and "w" empties a
    // report that is already there.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open makes this false without touching the null pointer. An empty text counts as
    // written, since 0 bytes were asked for and 0 were taken.
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Depends on f alone, so the file is closed after a short write too. Its result counts because
    // buffered bytes may reach the disk only now, and a full disk can first show here.
    const bool closed = f && std::fclose(f) == 0;
    if (written && closed) return true;
    std::fprintf(stderr, "jetcompact: the report cannot be written to %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// Runs the repair, prints its figures and returns the exit status. Failures of RepairDatabase
// arrive in main as exceptions, so none of the lines below are printed unless it has returned a
// result.
int Repair(const std::string& src, const std::string& dst, const std::string& password,
           const jet::RepairOptions& options, const std::string& report_path) {
    const jet::RepairResult r = jet::RepairDatabase(src, dst, password, options);
    const jet::RepairTableRows all = r.report.total();
    // The casts matter because printf does not convert its arguments: %llu needs exactly an
    // unsigned long long, whatever integer type the field has.
    std::printf("size before: %llu bytes\n", static_cast<unsigned long long>(r.size_before));
    std::printf("size after:  %llu bytes\n", static_cast<unsigned long long>(r.size_after));
    std::printf("tier:        %s\n", r.tier == jet::RepairTier::kSound    ? "sound (nothing to repair)"
                                     : r.tier == jet::RepairTier::kNoLoss ? "no loss"
                                                                          : "loss");
    std::printf("rows:        %llu found, %llu recovered (%llu altered, %llu moved), %llu lost\n",
                static_cast<unsigned long long>(all.found), static_cast<unsigned long long>(all.recovered),
                static_cast<unsigned long long>(all.altered), static_cast<unsigned long long>(all.moved),
                static_cast<unsigned long long>(all.lost));
    std::printf("findings:    %zu\n", r.report.findings.size());
    std::fputs(r.report.Summary().c_str(), stdout);
    // The report comes after the summary, so the figures are on the screen even when the file
    // cannot be written. That failure outranks the tier: a repair with losses whose report fails
    // exits with 14, not 18. Nothing here removes the DST already made.
    if (!report_path.empty() && !WriteReport(report_path, r.report.Text())) return ExitStatusFor(jet::ErrorCode::kIo);
    // A sound source and a repair without loss both count as success; only a loss has a status of
    // its own.
    return r.tier == jet::RepairTier::kLoss ? kRepairedWithLosses : 0;
}

}  // namespace

// Reads the arguments from left to right, checks them as a whole, then runs either the repair or
// the compaction inside one try block that turns exceptions into exit statuses. Options may stand
// before, between or after the two names until "--" ends them. Where an option is given twice, the
// later value holds.
int main(int argc, char** argv) {
    jet::ReturnFreedBlocksPromptly();
    std::string positional[2];
    // Number of names seen, with 3 standing for too many. Once at 3 it stays there, so positional
    // is never written past its second element however many names follow.
    int npos = 0;
    std::string password;
    jet::CompactOptions options;
    bool options_ended = false, repair = false;
    std::string report_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested ahead of the option names, so after "--" even "--help" or "--repair" is taken as
        // a file name.
        if (options_ended) {
            if (npos < 2)
                positional[npos++] = arg;
            else
                npos = 3;
        } else if (arg == "--") {
            // The marker itself is not counted as a name; a second "--" after it would be.
            options_ended = true;
        } else if (arg == "--help" || arg == "-h") {
            // Answers at once, whatever follows. An argument refused earlier has already ended the
            // run, so "--bogus --help" exits with 1, while "a b c --help" prints the help and
            // exits with 0.
            PrintHelp(stdout);
            return 0;
        } else if (arg == "--repair") {
            repair = true;
        } else if (arg == "--report") {
            // Checks that a next argument exists before it is read; its content is not looked at,
            // so "--report --repair" names a file called "--repair".
            if (i + 1 >= argc) {
                std::fprintf(stderr, "jetcompact: --report needs a file\n");
                return 1;
            }
            // Stepping i past the value keeps the loop from reading it again as an option or a
            // name.
            report_path = argv[++i];
        } else if (arg == "--password") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "jetcompact: --password needs a value\n");
                return 1;
            }
            password = argv[++i];
        } else if (arg.rfind("--password=", 0) == 0) {
            // The search from position 0 is a prefix test, and all after the first "=" is the
            // value: "--password=a=b" gives "a=b". Nothing after the "=" gives an empty string,
            // the same as leaving the option out.
            password = arg.substr(std::strlen("--password="));
        } else if (arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
            // Both spellings share this branch: "--threads=4" carries its value inside the
            // argument, "--threads 4" in the next one, and only the second form has to check that
            // one follows.
            const bool inline_value = arg != "--threads";
            if (!inline_value && i + 1 >= argc) {
                std::fprintf(stderr, "jetcompact: --threads needs a value\n");
                return 1;
            }
            const std::string value = inline_value ? arg.substr(std::strlen("--threads=")) : argv[++i];
            // An empty optional means the text was refused, so it has to be tested before *n is
            // read. Without the option, options.workers keeps the default of CompactOptions.
            const std::optional<unsigned> n = jet::ParseWorkerCount(value);
            if (!n) {
                std::fprintf(stderr, "jetcompact: --threads takes a number from 1 to %u, not %s\n", jet::kMaxWorkers,
                             value.c_str());
                return 1;
            }
            options.workers = *n;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" and an empty argument do not come here: they count as names. A file name
            // that starts with "-" has to follow "--".
            std::fprintf(stderr, "jetcompact: unknown option %s\n", arg.c_str());
            return 1;
        } else if (npos < 2) {
            positional[npos++] = arg;
        } else {
            npos = 3;
        }
    }
    // Covers too few names (0 or 1) and too many (3) with one test.
    if (npos != 2) {
        PrintHelp(stderr);
        return 1;
    }
    // Can be judged only after the loop, because --repair may come after --report. An empty file
    // name counts as no --report at all.
    if (!report_path.empty() && !repair) {
        std::fprintf(stderr, "jetcompact: --report goes with --repair\n");
        return 1;
    }
    // Comes before both calls below, since it is they that write the partial file which the help
    // says goes away on an interrupt.
    jet::RemovePartialOnInterrupt();
    try {
        // The repair takes its own options type, filled here from the worker count alone; the
        // report's path stays with Repair, which writes the file itself.
        if (repair) return Repair(positional[0], positional[1], password, {options.workers}, report_path);
        const jet::CompactResult r = jet::CompactDatabase(positional[0], positional[1], password, options);
        // An empty size skips the division by zero. The sizes become doubles before the
        // subtraction, so a copy larger than its source gives a negative share and not a wrapped
        // integer: 1000 to 750 bytes prints 25.0%, 1000 to 1200 prints -20.0%.
        const double saved =
            r.size_before == 0 ? 0.0 : 100.0 * (double(r.size_before) - double(r.size_after)) / double(r.size_before);
        std::printf("size before: %llu bytes\n", static_cast<unsigned long long>(r.size_before));
        std::printf("size after:  %llu bytes\n", static_cast<unsigned long long>(r.size_after));
        std::printf("saved:       %.1f%%\n", saved);
        std::printf("Ids naming no object, set to 0: %llu\n", static_cast<unsigned long long>(r.ids_naming_nothing));
        return 0;
    } catch (const jet::Error& e) {
        // Handlers are tried in order, so the one that can read an error code stands before the
        // general one, which knows only status 15.
        std::fprintf(stderr, "jetcompact: %s\n", e.what());
        return ExitStatusFor(e.code());
    } catch (const std::exception& e) {
        // Reached by failures of the standard library, such as running out of memory, that have no
        // jet code to map.
        std::fprintf(stderr, "jetcompact: %s\n", e.what());
        return kOtherFailure;
    }
}
