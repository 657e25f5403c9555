// The output file and the row streams that fill it. Pages are handed out in file order as
// streams need them, so streams written together interleave as in a file that grew over time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace jetgen {

class PageFile {
public:
    // A dry file only counts pages (for sizing runs).
    PageFile(const std::string& path, bool dry);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    std::uint32_t Allocate(std::uint32_t count = 1);  // returns the first page
    std::uint32_t next() const { return next_; }
    void Write(std::uint32_t number, std::span<const std::uint8_t> page);
    void Close();  // checks that every allocated page was written

private:
    int fd_ = -1;
    std::uint32_t next_ = 0;
    std::vector<bool> written_;
};

// A row slot: where a row landed.
struct RowRef {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
};

// Rows packed greedily into data pages (type 0x01) of one owner.
class RowStream {
public:
    struct PendingRow {
        std::vector<std::uint8_t> bytes;
        std::uint16_t flags = 0;  // slot flags (0x8000, 0x4000)
    };
    // Called for the rows of a page just before it is written; may rewrite them (shorter
    // only) and add rows to other streams.
    using BeforeClose = std::function<void(std::uint32_t page, std::vector<PendingRow>& rows)>;

    RowStream(PageFile& file, std::uint32_t owner, std::uint16_t flags = 0, BeforeClose before_close = {});
    RowRef Add(std::vector<std::uint8_t> row);
    // Where rows of these lengths would land if added next, with nothing else allocating
    // pages in between.
    std::vector<RowRef> Preview(std::span<const std::size_t> lengths) const;
    void Finish();
    const std::vector<std::uint32_t>& pages() const { return pages_; }
    const std::vector<std::uint32_t>& pages_with_room() const { return with_room_; }

private:
    PageFile& file_;
    std::uint32_t owner_;
    std::uint16_t flags_;
    BeforeClose before_close_;
    std::vector<PendingRow> rows_;  // of the open page
    std::size_t bytes_ = 0;
    std::vector<std::uint32_t> pages_, with_room_;
    void ClosePage();
};

}  // namespace jetgen
