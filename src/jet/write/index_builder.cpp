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

// The node levels above pages whose subtrees end with `last[i]` of `entries` (each level's
// pages grouped, up to the one root); none when there is one page.
std::vector<std::vector<IndexPagePlan>> NodeLevels(const IndexEntryList& entries, std::vector<std::size_t> last) {
    std::vector<std::vector<IndexPagePlan>> levels;
    while (last.size() > 1) {
        levels.push_back(GroupItems(last.size(), [&](std::size_t i) { return entries.key(last[i]); }, L::kNodePointerLen, true));
        std::vector<std::size_t> up;
        std::size_t at = 0;
        for (const auto& g : levels.back()) up.push_back(last[(at += g.items) - 1]);
        last = std::move(up);
    }
    return levels;
}

// One index page being composed: header, links, then its entries, the first whole and the
// others without the page's shared prefix.
class IndexPageComposer {
public:
    void Start(bool leaf, std::uint32_t owner, std::size_t prefix, std::uint32_t prev, std::uint32_t next) {
        page_.fill(0);
        leaf_ = leaf;
        prefix_ = prefix;
        stored_ = 0;
        pos_ = 0;
        page_[0] = leaf ? L::kLeafPage : L::kNodePage;
        page_[1] = 0x01;
        put::Le32(&page_[L::kOwner], owner);
        if (prev) put::Le32(&page_[L::kPrev], prev);
        if (next) put::Le32(&page_[L::kNext], next);
        put::Le16(&page_[L::kPrefixLen], std::uint32_t(prefix));
    }
    void Tail(std::uint32_t child) { put::Le32(&page_[L::kTail], child); }
    // `child`: the page below, on nodes.
    void Add(Key key, std::uint32_t page, std::uint8_t row, std::uint32_t child) {
        entry_.assign(key.begin(), key.end());
        entry_.resize(key.size() + (leaf_ ? L::kLeafPointerLen : L::kNodePointerLen));
        put::Be24(&entry_[key.size()], page);
        entry_[key.size() + 3] = row;
        if (!leaf_) put::Be32(&entry_[key.size() + 4], child);
        const std::size_t skip = stored_++ == 0 ? 0 : prefix_;
        if (pos_ + entry_.size() - skip > kIndexEntryRoom) throw std::logic_error("index page overfilled");
        std::copy(entry_.begin() + std::ptrdiff_t(skip), entry_.end(), &page_[L::kEntries + pos_]);
        pos_ += entry_.size() - skip;
        page_[L::kMask + pos_ / 8] |= std::uint8_t(1u << (pos_ % 8));
    }
    const Page& Done() {
        put::Le16(&page_[L::kFreeSpace], std::uint32_t(kIndexEntryRoom - pos_));
        return page_;
    }

private:
    Page page_;
    std::vector<std::uint8_t> entry_;
    bool leaf_ = true;
    std::size_t prefix_ = 0, stored_ = 0, pos_ = 0;
};

// Writes the node levels above the `below_count` leaves from `below_first`, whose subtrees end
// with entries 0, 1, ... of `lasts` (none for an empty leaf); returns the page after the last
// one written.
std::uint32_t WriteNodeLevels(const IndexEntryList& lasts, std::uint32_t below_first, std::uint32_t below_count,
                              std::uint32_t owner, const PageEmit& emit) {
    std::vector<std::size_t> last_below(lasts.size());
    std::iota(last_below.begin(), last_below.end(), std::size_t{0});
    const auto levels = NodeLevels(lasts, last_below);
    std::uint32_t level_first = below_first + below_count;
    IndexPageComposer page;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const auto& level = levels[l];
        // Parent (page index one level up) of each page: node links stop at parent edges.
        std::vector<std::size_t> parent(level.size(), 0);
        if (l + 1 < levels.size()) {
            std::size_t at = 0;
            for (std::size_t p = 0; p < levels[l + 1].size(); ++p)
                for (std::size_t c = 0; c < levels[l + 1][p].items; ++c) parent[at++] = p;
        }
        std::vector<std::size_t> last_here;
        std::size_t first_item = 0;
        for (std::size_t p = 0; p < level.size(); ++p) {
            const IndexPagePlan& plan = level[p];
            const std::uint32_t number = level_first + std::uint32_t(p);
            const bool prev = p > 0 && parent[p - 1] == parent[p];
            const bool next = p + 1 < level.size() && parent[p + 1] == parent[p];
            page.Start(false, owner, plan.prefix, prev ? number - 1 : 0, next ? number + 1 : 0);
            // Every child but the last is stored; the last is the tail.
            std::size_t stored = plan.items;
            if (plan.items > 1) {
                --stored;
                page.Tail(below_first + std::uint32_t(first_item + plan.items - 1));
            }
            for (std::size_t i = 0; i < stored; ++i) {
                const std::size_t e = last_below[first_item + i];
                page.Add(lasts.key(e), lasts.page(e), lasts.row(e), below_first + std::uint32_t(first_item + i));
            }
            last_here.push_back(last_below[first_item + plan.items - 1]);
            emit(number, page.Done());
            first_item += plan.items;
        }
        last_below = std::move(last_here);
        below_first = level_first;
        level_first += std::uint32_t(level.size());
    }
    return level_first;
}

}  // namespace

int CompareIndexKeys(Key a, Key b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n != 0)
        if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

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
        if (const int c = CompareIndexKeys({keys_.data() + a.offset, a.length}, {keys_.data() + b.offset, b.length}); c != 0)
            return c < 0;
        return a.page != b.page ? a.page < b.page : a.row < b.row;
    });
}

void IndexEntryList::StableSortByKey() {
    std::stable_sort(refs_.begin(), refs_.end(), [this](const Ref& a, const Ref& b) {
        return CompareIndexKeys({keys_.data() + a.offset, a.length}, {keys_.data() + b.offset, b.length}) < 0;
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
    // For each leaf: the entry it ends with.
    std::vector<std::size_t> last;
    std::size_t at = 0;
    for (const auto& g : shape.levels.back()) last.push_back((at += g.items) - 1);
    for (auto& level : NodeLevels(sorted, std::move(last))) shape.levels.push_back(std::move(level));
    return shape;
}

IndexTreeWriter::IndexTreeWriter(std::uint32_t first_page, std::uint32_t owner, PageEmit emit)
    : first_page_(first_page), owner_(owner), emit_(std::move(emit)), leaves_(L::kLeafPointerLen, false) {}

void IndexTreeWriter::Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row) {
    if (key.size() > kIndexEntryRoom) throw Error(ErrorCode::kUnsupported, "索引键超过一页");
    IndexPagePlan closed;
    if (leaves_.Add(key, closed)) WriteLeaf(closed, true);
    open_.Add(key, page, row);
}

void IndexTreeWriter::WriteLeaf(const IndexPagePlan& plan, bool more) {
    if (plan.items != open_.size()) throw std::logic_error("index leaf planned with other entries");
    const std::uint32_t number = first_page_ + leaves_written_;
    IndexPageComposer page;
    // Leaves chain across the whole level.
    page.Start(true, owner_, plan.prefix, leaves_written_ > 0 ? number - 1 : 0, more ? number + 1 : 0);
    for (std::size_t i = 0; i < open_.size(); ++i) page.Add(open_.key(i), open_.page(i), open_.row(i), 0);
    emit_(number, page.Done());
    ++leaves_written_;
    if (!open_.empty()) lasts_.Add(open_.key(open_.size() - 1), open_.page(open_.size() - 1), open_.row(open_.size() - 1));
    open_.Clear();
}

std::uint32_t IndexTreeWriter::Finish() {
    IndexPagePlan last;
    // An empty index is one empty leaf.
    WriteLeaf(leaves_.Finish(last) ? last : IndexPagePlan{0, 0}, false);
    return WriteNodeLevels(lasts_, first_page_, leaves_written_, owner_, emit_) - first_page_;
}

std::uint32_t WriteIndexPages(const IndexEntryList& sorted, const IndexShape& shape, std::uint32_t first_page,
                              std::uint32_t owner, const PageEmit& emit) {
    IndexTreeWriter writer(first_page, owner, emit);
    for (std::size_t i = 0; i < sorted.size(); ++i) writer.Add(sorted.key(i), sorted.page(i), sorted.row(i));
    const std::uint32_t pages = writer.Finish();
    if (pages != shape.page_count()) throw std::logic_error("index written on other pages than planned");
    return first_page + pages - 1;
}

}  // namespace jet
