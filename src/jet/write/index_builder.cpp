#include "jet/write/index_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "jet/core/error.h"
#include "jet/write/put_bytes.h"

namespace jet {
namespace {

namespace L = index_layout;

using Key = std::span<const std::uint8_t>;

int CompareKeys(Key a, Key b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n != 0)
        if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Groups items (keys plus `pointer` bytes each) into pages.
template <typename KeyOf>
std::vector<IndexPagePlan> GroupItems(std::size_t count_items, const KeyOf& key, std::size_t pointer, bool node) {
    std::vector<IndexPagePlan> groups;
    IndexPageGrouper grouper(pointer, node);
    IndexPagePlan plan;
    for (std::size_t i = 0; i < count_items; ++i)
        if (grouper.Add(key(i), plan)) groups.push_back(plan);
    if (grouper.Finish(plan)) groups.push_back(plan);
    return groups;
}

}  // namespace

void IndexEntryList::Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row) {
    if (key.size() > kIndexEntryRoom) throw Error(ErrorCode::kUnsupported, "索引键超过一页");
    refs_.push_back({std::uint32_t(keys_.size()), std::uint16_t(key.size()), row, page});
    keys_.insert(keys_.end(), key.begin(), key.end());
}

void IndexEntryList::SetPointer(std::size_t i, std::uint32_t page, std::uint8_t row) {
    refs_[i].page = page;
    refs_[i].row = row;
}

void IndexEntryList::Sort() {
    std::sort(refs_.begin(), refs_.end(), [this](const Ref& a, const Ref& b) {
        if (const int c = CompareKeys({keys_.data() + a.offset, a.length}, {keys_.data() + b.offset, b.length}); c != 0) return c < 0;
        return a.page != b.page ? a.page < b.page : a.row < b.row;
    });
}

void IndexEntryList::StableSortByKey() {
    std::stable_sort(refs_.begin(), refs_.end(), [this](const Ref& a, const Ref& b) {
        return CompareKeys({keys_.data() + a.offset, a.length}, {keys_.data() + b.offset, b.length}) < 0;
    });
}

std::uint32_t IndexShape::page_count() const {
    std::size_t n = 0;
    for (const auto& level : levels) n += level.size();
    return static_cast<std::uint32_t>(n);
}

IndexShape PlanIndexShape(const IndexEntryList& sorted) {
    IndexShape shape;
    shape.levels.push_back(GroupItems(sorted.size(), [&](std::size_t i) { return sorted.key(i); }, L::kLeafPointerLen, false));
    if (sorted.empty()) shape.levels.back() = {IndexPagePlan{0, 0}};
    // For each page of the level just planned: the entry its subtree ends with.
    std::vector<std::size_t> last;
    std::size_t at = 0;
    for (const auto& g : shape.levels.back()) last.push_back((at += g.items) - 1);
    while (shape.levels.back().size() > 1) {
        shape.levels.push_back(GroupItems(last.size(), [&](std::size_t i) { return sorted.key(last[i]); }, L::kNodePointerLen, true));
        std::vector<std::size_t> up;
        at = 0;
        for (const auto& g : shape.levels.back()) up.push_back(last[(at += g.items) - 1]);
        last = std::move(up);
    }
    return shape;
}

std::uint32_t WriteIndexPages(const IndexEntryList& sorted, const IndexShape& shape, std::uint32_t first_page,
                              std::uint32_t owner, const PageEmit& emit) {
    std::uint32_t level_first = first_page;  // first page of the level being written
    std::uint32_t below_first = 0;           // first page of the level below
    // For each page of the level below: the entry its subtree ends with.
    std::vector<std::size_t> last_below;
    std::vector<std::uint8_t> entry;
    Page page;
    for (std::size_t l = 0; l < shape.levels.size(); ++l) {
        const bool leaf = l == 0;
        const auto& level = shape.levels[l];
        // Parent (page index one level up) of each page, to cut node links at parent edges.
        std::vector<std::size_t> parent(level.size(), 0);
        if (l + 1 < shape.levels.size()) {
            std::size_t at = 0;
            for (std::size_t p = 0; p < shape.levels[l + 1].size(); ++p)
                for (std::size_t c = 0; c < shape.levels[l + 1][p].items; ++c) parent[at++] = p;
        }
        std::vector<std::size_t> last_here;
        std::size_t first_item = 0;
        for (std::size_t p = 0; p < level.size(); ++p) {
            const IndexPagePlan& plan = level[p];
            page.fill(0);
            page[0] = leaf ? L::kLeafPage : L::kNodePage;
            page[1] = 0x01;
            put::Le32(&page[L::kOwner], owner);
            // Leaves chain across the whole level; nodes only under one parent.
            if (p > 0 && (leaf || parent[p - 1] == parent[p])) put::Le32(&page[L::kPrev], level_first + std::uint32_t(p) - 1);
            if (p + 1 < level.size() && (leaf || parent[p + 1] == parent[p]))
                put::Le32(&page[L::kNext], level_first + std::uint32_t(p) + 1);
            put::Le16(&page[L::kPrefixLen], std::uint32_t(plan.prefix));

            std::size_t stored = plan.items;
            if (!leaf && plan.items > 1) {
                --stored;
                put::Le32(&page[L::kTail], below_first + std::uint32_t(first_item + plan.items - 1));
            }
            std::size_t pos = 0;
            for (std::size_t i = 0; i < stored; ++i) {
                const std::size_t e = leaf ? first_item + i : last_below[first_item + i];
                const Key key = sorted.key(e);
                entry.assign(key.begin(), key.end());
                entry.resize(key.size() + (leaf ? L::kLeafPointerLen : L::kNodePointerLen));
                put::Be24(&entry[key.size()], sorted.page(e));
                entry[key.size() + 3] = sorted.row(e);
                if (!leaf) put::Be32(&entry[key.size() + 4], below_first + std::uint32_t(first_item + i));
                const std::size_t skip = i == 0 ? 0 : plan.prefix;
                if (pos + entry.size() - skip > kIndexEntryRoom) throw std::logic_error("index page overfilled");
                std::copy(entry.begin() + std::ptrdiff_t(skip), entry.end(), &page[L::kEntries + pos]);
                pos += entry.size() - skip;
                page[L::kMask + pos / 8] |= std::uint8_t(1u << (pos % 8));
            }
            put::Le16(&page[L::kFreeSpace], std::uint32_t(kIndexEntryRoom - pos));
            if (plan.items > 0) last_here.push_back(leaf ? first_item + plan.items - 1 : last_below[first_item + plan.items - 1]);
            emit(level_first + std::uint32_t(p), page);
            first_item += plan.items;
        }
        last_below = std::move(last_here);
        below_first = level_first;
        level_first += std::uint32_t(level.size());
    }
    return level_first - 1;
}

}  // namespace jet
