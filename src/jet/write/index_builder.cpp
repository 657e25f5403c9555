#include "jet/write/index_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "jet/core/error.h"
#include "jet/write/put_bytes.h"

namespace jet {
namespace {

namespace L = index_layout;

using Key = std::span<const std::uint8_t>;

}  // namespace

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
        if (const int c = CompareIndexKeys({keys_.data() + a.offset, a.length}, {keys_.data() + b.offset, b.length});
            c != 0)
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
    std::uint32_t n = 0;
    for (const std::uint32_t pages : levels) n += pages;
    return n;
}

IndexShape PlanIndexShape(const IndexEntryList& sorted) {
    IndexTreePageCounter counter;
    for (std::size_t i = 0; i < sorted.size(); ++i) counter.Add(sorted.key(i));
    return {counter.levels()};
}

IndexTreeWriter::IndexTreeWriter(std::uint32_t first_page, std::uint32_t owner, const IndexShape& shape, PageEmit emit)
    : owner_(owner), emit_(std::move(emit)), composer_(std::make_unique<IndexPageComposer>()) {
    std::uint32_t first = first_page;
    for (std::size_t l = 0; l < shape.levels.size(); ++l) {
        levels_.push_back(std::make_unique<Level>(l == 0 ? L::kLeafPointerLen : L::kNodePointerLen, l > 0));
        levels_.back()->first = first;
        levels_.back()->planned = shape.levels[l];
        first += shape.levels[l];
    }
}

IndexTreeWriter::~IndexTreeWriter() = default;

void IndexTreeWriter::Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row) {
    if (key.size() > kIndexEntryRoom) throw Error(ErrorCode::kUnsupported, "索引键超过一页");
    Push(0, key, page, row, 0);
}

void IndexTreeWriter::Push(std::size_t l, std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row,
                           std::uint32_t child) {
    if (l >= levels_.size()) throw std::logic_error("index tree taller than planned");
    Level& level = *levels_[l];
    IndexPagePlan closed;
    if (level.grouper.Add(key, closed)) ClosePage(l, closed, true);
    level.open.Add(key, page, row);
    level.children.push_back(child);
}

void IndexTreeWriter::ClosePage(std::size_t l, const IndexPagePlan& plan, bool more) {
    Level& level = *levels_[l];
    if (plan.items != level.open.size()) throw std::logic_error("index page planned with other entries");
    if (level.written == level.planned) throw std::logic_error("index level longer than planned");
    const std::uint32_t number = level.first + level.written;
    const bool leaf = l == 0;
    // A page that is not the only one of its level gets a parent: its last entry goes up. On a
    // node level, whether this page and the one before share that parent is known only then.
    bool sibling_before = false;
    const std::size_t last = level.open.size() - 1;  // unused on an empty leaf, the only page
    if (more || level.written > 0) {
        Push(l + 1, level.open.key(last), level.open.page(last), level.open.row(last), number);
        sibling_before = level.written > 0 && levels_[l + 1]->open.size() > 1;
    }
    IndexPageComposer& page = *composer_;
    if (leaf) {
        // Leaves chain across the whole level.
        page.Start(true, owner_, plan.prefix, level.written > 0 ? number - 1 : 0, more ? number + 1 : 0);
        for (std::size_t i = 0; i < level.open.size(); ++i)
            page.Add(level.open.key(i), level.open.page(i), level.open.row(i), 0);
        emit_(number, page.Done());
    } else {
        // Node pages link only to siblings under the same parent: the page before goes out now
        // that its next link is known.
        if (level.holding) {
            if (sibling_before) put::Le32(&level.held[L::kNext], number);
            emit_(number - 1, level.held);
            level.holding = false;
        }
        page.Start(false, owner_, plan.prefix, sibling_before ? number - 1 : 0, 0);
        // Every child but the last is stored; the last is the tail.
        std::size_t stored = level.open.size();
        if (stored > 1) {
            --stored;
            page.Tail(level.children[last]);
        }
        for (std::size_t i = 0; i < stored; ++i)
            page.Add(level.open.key(i), level.open.page(i), level.open.row(i), level.children[i]);
        if (more) {
            level.held = page.Done();
            level.holding = true;
        } else {
            emit_(number, page.Done());
        }
    }
    ++level.written;
    level.open.Clear();
    level.children.clear();
}

std::uint32_t IndexTreeWriter::Finish() {
    // An empty index is one empty leaf.
    std::uint32_t pages = 0;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        Level& level = *levels_[l];
        IndexPagePlan last{0, 0};
        if (level.grouper.Finish(last) || l == 0) ClosePage(l, last, false);
        if (level.written != level.planned) throw std::logic_error("index written on other pages than planned");
        pages += level.written;
    }
    return pages;
}

std::uint32_t WriteIndexPages(const IndexEntryList& sorted, const IndexShape& shape, std::uint32_t first_page,
                              std::uint32_t owner, const PageEmit& emit) {
    IndexTreeWriter writer(first_page, owner, shape, emit);
    for (std::size_t i = 0; i < sorted.size(); ++i) writer.Add(sorted.key(i), sorted.page(i), sorted.row(i));
    writer.Finish();
    return shape.root(first_page);
}

}  // namespace jet
