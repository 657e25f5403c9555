#include "jet/write/index_builder.h"

#include <algorithm>
#include <stdexcept>

#include "jet/write/put_bytes.h"

namespace jet {
namespace {

namespace L = index_layout;

// Groups items of the given stored sizes into pages. A node page stores every child but the
// last (the tail), so the last item of a group of more than one needs no room.
std::vector<std::size_t> GroupItems(std::span<const std::size_t> sizes, bool node) {
    std::vector<std::size_t> groups;
    std::size_t i = 0;
    while (i < sizes.size()) {
        if (sizes[i] > kIndexEntryRoom) throw std::length_error("index entry larger than a page");
        std::size_t used = node ? 0 : sizes[i];
        std::size_t count = 1;
        while (i + count < sizes.size()) {
            // Leaves store the new entry; nodes start storing the previous last child.
            const std::size_t need = used + (node ? sizes[i + count - 1] : sizes[i + count]);
            if (need > kIndexEntryRoom) break;
            used = need;
            ++count;
        }
        groups.push_back(count);
        i += count;
    }
    return groups;
}

struct LevelPage {
    std::size_t first_item = 0;  // into the level below (entries for leaves)
    std::size_t items = 0;
    std::size_t parent = 0;      // index of the page one level up
};

}  // namespace

std::uint32_t IndexShape::page_count() const {
    std::size_t n = 0;
    for (const auto& level : levels) n += level.size();
    return static_cast<std::uint32_t>(n);
}

IndexShape PlanIndexShape(std::span<const std::size_t> key_lengths) {
    IndexShape shape;
    std::vector<std::size_t> sizes;
    sizes.reserve(key_lengths.size());
    for (std::size_t k : key_lengths) sizes.push_back(k + L::kLeafPointerLen);
    std::vector<std::size_t> last_key;  // key length of each page's last entry
    shape.levels.push_back(GroupItems(sizes, false));
    if (key_lengths.empty()) shape.levels.back() = {0};
    {
        std::size_t at = 0;
        for (std::size_t n : shape.levels.back()) {
            at += n;
            last_key.push_back(n ? key_lengths[at - 1] : 0);
        }
    }
    while (shape.levels.back().size() > 1) {
        std::vector<std::size_t> node_sizes;
        for (std::size_t k : last_key) node_sizes.push_back(k + L::kNodePointerLen);
        shape.levels.push_back(GroupItems(node_sizes, true));
        std::vector<std::size_t> next_last;
        std::size_t at = 0;
        for (std::size_t n : shape.levels.back()) {
            at += n;
            next_last.push_back(last_key[at - 1]);
        }
        last_key = std::move(next_last);
    }
    return shape;
}

BuiltIndex BuildIndexPages(std::span<const IndexEntry> sorted, std::uint32_t first_page, std::uint32_t owner) {
    std::vector<std::size_t> key_lengths;
    key_lengths.reserve(sorted.size());
    for (const auto& e : sorted) key_lengths.push_back(e.key.size());
    const IndexShape shape = PlanIndexShape(key_lengths);

    // Page numbers per level, and for every page the range of items it holds.
    std::vector<std::vector<LevelPage>> levels(shape.levels.size());
    std::vector<std::uint32_t> level_first_page(shape.levels.size());
    std::uint32_t next_page = first_page;
    for (std::size_t l = 0; l < shape.levels.size(); ++l) {
        level_first_page[l] = next_page;
        std::size_t at = 0;
        for (std::size_t n : shape.levels[l]) {
            levels[l].push_back({at, n, 0});
            at += n;
        }
        next_page += static_cast<std::uint32_t>(shape.levels[l].size());
    }
    for (std::size_t l = 0; l + 1 < levels.size(); ++l)
        for (std::size_t p = 0; p < levels[l + 1].size(); ++p)
            for (std::size_t c = 0; c < levels[l + 1][p].items; ++c) levels[l][levels[l + 1][p].first_item + c].parent = p;

    BuiltIndex built;
    built.pages.resize(shape.page_count());
    built.root = next_page - 1;
    // The last leaf entry under each page of the level being written.
    std::vector<const IndexEntry*> last_entry;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const bool leaf = l == 0;
        std::vector<const IndexEntry*> this_last;
        for (std::size_t p = 0; p < levels[l].size(); ++p) {
            const LevelPage& lp = levels[l][p];
            Page& page = built.pages[level_first_page[l] - first_page + p];
            page.fill(0);
            page[0] = leaf ? L::kLeafPage : L::kNodePage;
            page[1] = 0x01;
            put::Le32(&page[L::kOwner], owner);
            // Leaves chain across the whole level; nodes only under one parent.
            const bool has_prev = p > 0 && (leaf || levels[l][p - 1].parent == lp.parent);
            const bool has_next = p + 1 < levels[l].size() && (leaf || levels[l][p + 1].parent == lp.parent);
            if (has_prev) put::Le32(&page[L::kPrev], level_first_page[l] + std::uint32_t(p) - 1);
            if (has_next) put::Le32(&page[L::kNext], level_first_page[l] + std::uint32_t(p) + 1);

            std::size_t stored = lp.items;
            if (!leaf && lp.items > 1) {
                --stored;
                put::Le32(&page[L::kTail], level_first_page[l - 1] + std::uint32_t(lp.first_item + lp.items - 1));
            }
            std::size_t pos = 0;
            for (std::size_t i = 0; i < stored; ++i) {
                const IndexEntry& e = leaf ? sorted[lp.first_item + i] : *last_entry[lp.first_item + i];
                std::uint8_t* out = &page[L::kEntries + pos];
                std::copy(e.key.begin(), e.key.end(), out);
                put::Be24(out + e.key.size(), e.page);
                out[e.key.size() + 3] = e.row;
                pos += e.key.size() + L::kLeafPointerLen;
                if (!leaf) {
                    put::Be32(&page[L::kEntries + pos], level_first_page[l - 1] + std::uint32_t(lp.first_item + i));
                    pos += L::kNodePointerLen - L::kLeafPointerLen;
                }
                page[L::kMask + pos / 8] |= std::uint8_t(1u << (pos % 8));
            }
            put::Le16(&page[L::kFreeSpace], std::uint32_t(kIndexEntryRoom - pos));
            if (lp.items > 0) this_last.push_back(leaf ? &sorted[lp.first_item + lp.items - 1] : last_entry[lp.first_item + lp.items - 1]);
            else this_last.push_back(nullptr);
        }
        last_entry = std::move(this_last);
    }
    return built;
}

}  // namespace jet
