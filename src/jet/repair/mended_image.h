#pragma once
// The source database as a repair mends it, a page at a time: each page is the source's unless
// the repair put another in its place, and the pages it adds follow the source's last one. The
// source file is never written: what changes is held here, in memory.
//
// A snapshot (Snapshot()) reads as a database file of the image as it is then, encrypted as the
// source is; what the repair puts afterwards does not show in it. The rebuild reads the last
// snapshot as its source.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "jet/core/file.h"
#include "jet/core/pager.h"

namespace jet {

class MendedImage {
public:
    // `source` outlives the image and every snapshot; `encoding_key` is the source's (0: none).
    MendedImage(const Pager& source, std::uint32_t encoding_key);

    std::uint32_t page_count() const { return source_pages_ + std::uint32_t(added_.size()); }
    // The number the next added page gets.
    std::uint32_t next_page() const { return page_count(); }
    // Whether any page differs from the source's or was added.
    bool mended() const { return !replaced_.empty() || !added_.empty(); }

    // Puts plaintext `page` in the place of page `number` (a source page or an added one).
    void Put(std::uint32_t number, const PageData& page);
    // Adds a page after the last; returns its number.
    std::uint32_t Add(const PageData& page);

    // The image as it is now, as a read-only file.
    std::unique_ptr<File> Snapshot() const;

private:
    using Held = std::shared_ptr<const PageData>;  // stored as the file holds it (encrypted)
    Held Stored(std::uint32_t number, const PageData& plaintext) const;

    const Pager& source_;
    std::uint32_t key_;
    std::uint32_t source_pages_;
    std::map<std::uint32_t, Held> replaced_;
    std::vector<Held> added_;
};

}  // namespace jet
