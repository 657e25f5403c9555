#pragma once
// Which databases the administrator has left out of compaction: their paths, one per line
// (CR LF, the ANSI code page), in MdbUnchecked.txt beside the executable. A database not in it
// is compacted. The file outlives scans, so a new scan keeps the choice for every path it finds
// again; the window's check boxes show it and change it.

#include <map>
#include <string>
#include <string_view>

inline constexpr const char* kUncheckedListFileName = "MdbUnchecked.txt";

class DatabaseSelection {
public:
    // The choice as the file in programDir holds it (everything chosen without a file).
    static DatabaseSelection Read(const std::string& programDir);

    bool IsChosen(const std::string& path) const;
    void Choose(const std::string& path, bool chosen);
    // Writes the file in programDir (removes it when every database is chosen); false when it
    // cannot be written, the old file then left as it was.
    bool Write(const std::string& programDir) const;

    // The file's content: the paths left out, sorted, each once.
    std::string Text() const;
    static DatabaseSelection FromText(std::string_view text);

private:
    std::map<std::string, std::string> m_leftOut;  // folded path (paths compare without case) -> as written
};

// Changes the choice for one database in the file in programDir; false when it cannot be saved.
bool SaveDatabaseChoice(const std::string& programDir, const std::string& path, bool chosen);
