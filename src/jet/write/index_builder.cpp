#include "jet/write/index_builder.h"

#include <algorithm>
#include <stdexcept>

#include "jet/write/put_bytes.h"

namespace jet {
namespace {

namespace L = index_layout;

using Key = std::span<const std::uint8_t>;

std::size_t CommonPrefix(Key a, Key b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Groups items (keys plus `pointer` bytes each) into pages. A node page stores every child
// but the last (the tail), so the last item of a group of more than one needs no room.
// Stored entries after the first leave out the prefix they all share with the first.
std::vector<IndexPagePlan> GroupItems(const std::vector<Key>& keys, std::size_t pointer, bool node) {
    std::vector<IndexPagePlan> groups;
    std::size_t i = 0;
    while (i < keys.size()) {
        if (keys[i].size() + pointer > kIndexEntryRoom) throw std::length_error("index entry larger than a page");
        // The stored entries are items [i, i + stored); `sum` their full length.
        const auto fits = [&](std::size_t stored, std::size_t sum, std::size_t prefix) {
            return sum - (stored - 1) * prefix <= kIndexEntryRoom;
        };
        std::size_t count = 1, stored = 1, sum = keys[i].size() + pointer, prefix = keys[i].size();
        while (i + count < keys.size()) {
            // Leaves store the new entry; nodes start storing the previous last child.
            const Key add = node ? keys[i + count - 1] : keys[i + count];
            const std::size_t new_stored = node ? count : count + 1;
            std::size_t new_sum = sum, new_prefix = prefix;
            if (new_stored > stored) {
                new_sum += add.size() + pointer;
                new_prefix = std::min(prefix, CommonPrefix(keys[i], add));
            }
            if (!fits(new_stored, new_sum, new_stored > 1 ? new_prefix : 0)) break;
            stored = new_stored;
            sum = new_sum;
            prefix = new_prefix;
            ++count;
        }
        groups.push_back({count, stored > 1 ? prefix : 0});
        i += count;
    }
    return groups;
}

struct LevelPage {
    std::size_t first_item = 0;  // into the level below (entries for leaves)
    std::size_t items = 0;
    std::size_t prefix = 0;
    std::size_t parent = 0;  // index of the page one level up
};

}  // namespace

std::uint32_t IndexShape::page_count() const {
    std::size_t n = 0;
    for (const auto& level : levels) n += level.size();
    return static_cast<std::uint32_t>(n);
}

IndexShape PlanIndexShape(std::span<const IndexEntry> sorted) {
    IndexShape shape;
    std::vector<Key> keys;
    keys.reserve(sorted.size());
    for (const auto& e : sorted) keys.push_back(e.key);
    shape.levels.push_back(GroupItems(keys, L::kLeafPointerLen, false));
    if (keys.empty()) shape.levels.back() = {IndexPagePlan{0, 0}};
    while (shape.levels.back().size() > 1) {
        // A node entry copies the last entry under its child.
        std::vector<Key> last;
        std::size_t at = 0;
        for (const auto& g : shape.levels.back()) {
            at += g.items;
            last.push_back(keys[at - 1]);
        }
        keys = std::move(last);
        shape.levels.push_back(GroupItems(keys, L::kNodePointerLen, true));
    }
    return shape;
}

BuiltIndex BuildIndexPages(std::span<const IndexEntry> sorted, std::uint32_t first_page, std::uint32_t owner) {
    const IndexShape shape = PlanIndexShape(sorted);

    // Page numbers per level, and for every page the range of items it holds.
    std::vector<std::vector<LevelPage>> levels(shape.levels.size());
    std::vector<std::uint32_t> level_first_page(shape.levels.size());
    std::uint32_t next_page = first_page;
    for (std::size_t l = 0; l < shape.levels.size(); ++l) {
        level_first_page[l] = next_page;
        std::size_t at = 0;
        for (const auto& g : shape.levels[l]) {
            levels[l].push_back({at, g.items, g.prefix, 0});
            at += g.items;
        }
        next_page += static_cast<std::uint32_t>(shape.levels[l].size());
    }
    for (std::size_t l = 0; l + 1 < levels.size(); ++l)
        for (std::size_t p = 0; p < levels[l + 1].size(); ++p)
            for (std::size_t c = 0; c < levels[l + 1][p].items; ++c) levels[l][levels[l + 1][p].first_item + c].parent = p;

    BuiltIndex built;
    built.pages.resize(shape.page_count());
    built.root = next_page - 1;
    std::vector<std::uint8_t> entry;
    // The last leaf entry under each page of the level below.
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
            put::Le16(&page[L::kPrefixLen], std::uint32_t(lp.prefix));

            std::size_t stored = lp.items;
            if (!leaf && lp.items > 1) {
                --stored;
                put::Le32(&page[L::kTail], level_first_page[l - 1] + std::uint32_t(lp.first_item + lp.items - 1));
            }
            std::size_t pos = 0;
            for (std::size_t i = 0; i < stored; ++i) {
                const IndexEntry& e = leaf ? sorted[lp.first_item + i] : *last_entry[lp.first_item + i];
                entry.assign(e.key.begin(), e.key.end());
                entry.resize(e.key.size() + (leaf ? L::kLeafPointerLen : L::kNodePointerLen));
                put::Be24(&entry[e.key.size()], e.page);
                entry[e.key.size() + 3] = e.row;
                if (!leaf) put::Be32(&entry[e.key.size() + 4], level_first_page[l - 1] + std::uint32_t(lp.first_item + i));
                const std::size_t skip = i == 0 ? 0 : lp.prefix;
                std::copy(entry.begin() + std::ptrdiff_t(skip), entry.end(), &page[L::kEntries + pos]);
                pos += entry.size() - skip;
                page[L::kMask + pos / 8] |= std::uint8_t(1u << (pos % 8));
            }
            put::Le16(&page[L::kFreeSpace], std::uint32_t(kIndexEntryRoom - pos));
            this_last.push_back(lp.items == 0 ? nullptr
                                              : leaf ? &sorted[lp.first_item + lp.items - 1]
                                                     : last_entry[lp.first_item + lp.items - 1]);
        }
        last_entry = std::move(this_last);
    }
    return built;
}

}  // namespace jet
