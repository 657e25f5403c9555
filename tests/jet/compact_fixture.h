// Files for the Jet tests: the corpus, temporary folders, whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace jet::testing {

namespace fs = std::filesystem;
using FileBytes = std::vector<std::uint8_t>;

// The corpus folder: $QV_CORPUS_DIR, else the one configured at build time.
inline fs::path CorpusDir() {
    if (const char* env = std::getenv("QV_CORPUS_DIR"); env && *env) return env;
    return QV_CORPUS_DIR;
}

// Database passwords of the corpus files (real/PROVENANCE.md); empty for every other file.
inline std::string CorpusPassword(const std::string& file_name) {
    if (file_name == "mdb-reader__V2000_with-password.mdb") return "password";
    if (file_name == "ucanaccess__password.mdb") return "ucanaccess";
    return "";
}

#define QV_REQUIRE_CORPUS()                                                                                  \
    do {                                                                                                     \
        if (!std::filesystem::is_directory(::jet::testing::CorpusDir() / "real"))                            \
            GTEST_SKIP() << "corpus not found at " << ::jet::testing::CorpusDir() << " (set QV_CORPUS_DIR)"; \
    } while (0)

// Corpus-wide and process-killing tests skip under the sanitizer run (scripts/test sets it).
#define QV_SKIP_IF_SLOW()                                                                        \
    do {                                                                                         \
        if (std::getenv("QV_SKIP_SLOW")) GTEST_SKIP() << "slow test skipped (QV_SKIP_SLOW set)"; \
    } while (0)

inline FileBytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadAllText(const fs::path& p) {
    const FileBytes b = ReadAll(p);
    return std::string(b.begin(), b.end());
}

inline void WriteAll(const fs::path& p, const FileBytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("qv-compact-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Copies corpus file `relative` (e.g. "real/x.mdb" or "generated/g01_tiny_v2000.mdb.gz",
// which is decompressed) into `dir`; returns the copy's path.
inline std::string CopyFromCorpus(const std::string& relative, const TempDir& dir) {
    const fs::path from = CorpusDir() / relative;
    std::string name = from.filename().string();
    if (from.extension() == ".gz") {
        name = from.stem().string();
        const std::string to = dir / name;
        const std::string cmd = "gzip -dc '" + from.string() + "' > '" + to + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot decompress " << from;
        return to;
    }
    const std::string to = dir / name;
    fs::copy_file(from, to);
    return to;
}

// The names of the files in a folder a compaction wrote into, sorted.
inline std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace jet::testing
