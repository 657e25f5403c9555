// Estimates the pages a compacted copy needs: live rows, long values and index entries packed
// into full pages, one set of pages per table, as a rebuild writes them; index trees are
// counted page by page from their keys (jet/index/index_page_grouper.h).
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>

namespace jet {

class CompactedSizeEstimate {
public:
    // Data and long-value pages: 14-byte header, a 2-byte slot per row, at most 255 rows.
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kRowPageRoom = kPageSize - 14;
    static constexpr std::size_t kMaxRowsPerPage = 255;
    static constexpr std::size_t kUsageMapRowLen = 69;
    // A map row's bitmap covers 512 pages from a multiple of 8; a map over more refers to 0x05
    // pages of 32736 pages each.
    static constexpr std::uint64_t kInlineMapPages = (kUsageMapRowLen - 5) * 8;
    static constexpr std::uint64_t kBitmapPagePages = (kPageSize - 4) * 8;
    static constexpr std::uint64_t kFilePages = 2;  // page 0 and the global map page

    CompactedSizeEstimate() : pages_(kFilePages) {}

    // Starts a table: its definition pages (tdef_len bytes over 4096-byte pages, each later page
    // carrying 8 bytes of header) and its usage maps: owned and free, plus two per long-value
    // column and one per real index.
    void BeginTable(std::size_t tdef_len, std::size_t usage_maps);
    void AddRow(std::size_t length);  // a live row of the current table
    // A long-value row of column `column` of the current table: each column's values go to pages
    // of their own.
    void AddLongValueRow(std::uint16_t column, std::size_t length);
    // A real index of the current table: the pages of its tree (IndexTreePageCounter).
    void AddIndexPages(std::uint64_t pages);
    void EndTable();
    // Adds the tables another estimate counted (tables estimated apart, each ended).
    void Add(const CompactedSizeEstimate& other);

    std::uint64_t pages() const { return pages_ + PagesForMaps(); }

private:
    struct Packer {
        std::uint64_t pages = 0;
        std::size_t used = 0;
        std::size_t rows = 0;
        void Add(std::size_t length);
    };
    std::uint64_t PagesForMaps() const;
    // The 0x05 pages of a map over `pages` consecutive pages.
    static std::uint64_t BitmapPages(std::uint64_t pages);

    std::uint64_t pages_;
    std::uint64_t maps_ = 0;
    Packer rows_;
    std::map<std::uint16_t, Packer> long_values_;  // by column number
};

}  // namespace jet
