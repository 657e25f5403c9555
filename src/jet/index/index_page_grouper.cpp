#include "jet/index/index_page_grouper.h"

#include <algorithm>

#include "jet/core/error.h"

namespace jet {
namespace {

std::size_t CommonPrefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

bool IndexPageGrouper::Add(std::span<const std::uint8_t> key, IndexPagePlan& closed) {
    if (open_) {
        // Leaves store the new entry; nodes start storing the previous last child.
        const std::size_t new_stored = node_ ? count_ : count_ + 1;
        std::size_t new_sum = sum_, new_prefix = prefix_;
        if (new_stored > stored_) {
            const std::span<const std::uint8_t> add = node_ ? std::span<const std::uint8_t>(previous_) : key;
            new_sum += add.size() + pointer_;
            new_prefix = std::min(prefix_, CommonPrefix(first_, add));
        }
        // Stored entries after the first leave out the prefix they all share with it.
        if (new_sum - (new_stored - 1) * (new_stored > 1 ? new_prefix : 0) <= kIndexEntryRoom) {
            stored_ = new_stored;
            sum_ = new_sum;
            prefix_ = new_prefix;
            ++count_;
            previous_.assign(key.begin(), key.end());
            return false;
        }
        closed = {count_, stored_ > 1 ? prefix_ : 0};
        closed_last_.swap(previous_);
    }
    if (key.size() + pointer_ > kIndexEntryRoom) throw Error(ErrorCode::kUnsupported, "索引项超过一页");
    const bool closes = open_;
    open_ = true;
    first_.assign(key.begin(), key.end());
    previous_.assign(key.begin(), key.end());
    count_ = 1;
    stored_ = 1;
    sum_ = key.size() + pointer_;
    prefix_ = key.size();
    return closes;
}

bool IndexPageGrouper::Finish(IndexPagePlan& last) const {
    if (!open_) return false;
    last = {count_, stored_ > 1 ? prefix_ : 0};
    return true;
}

void IndexTreePageCounter::Add(std::span<const std::uint8_t> key) { Push(0, key); }

void IndexTreePageCounter::Push(std::size_t level, std::span<const std::uint8_t> key) {
    if (levels_.size() == level) {
        levels_.emplace_back(level == 0 ? index_layout::kLeafPointerLen : index_layout::kNodePointerLen, level > 0);
        closed_.push_back(0);
    }
    IndexPagePlan closed;
    try {
        if (!levels_[level].Add(key, closed)) return;
    } catch (const Error&) {
        return;
    }
    ++closed_[level];
    // Copied: the level above may be created meanwhile, moving this one. The level above is
    // done with its key before it hands one of its own up through the same buffer.
    carried_.assign(levels_[level].closed_last().begin(), levels_[level].closed_last().end());
    Push(level + 1, carried_);
}

std::vector<std::uint32_t> IndexTreePageCounter::levels() {
    // Level by level: the open page closes, and its last key goes up as a node level's item,
    // unless the level is one page, the root.
    IndexPagePlan last;
    for (std::size_t l = 0; !finished_ && l < levels_.size() && levels_[l].Finish(last); ++l) {
        ++closed_[l];
        if (closed_[l] == 1) break;
        const std::vector<std::uint8_t> key(levels_[l].open_last().begin(), levels_[l].open_last().end());
        Push(l + 1, key);
    }
    finished_ = true;
    std::vector<std::uint32_t> out;
    for (std::size_t l = 0; l < closed_.size() && closed_[l] > 0; ++l) out.push_back(std::uint32_t(closed_[l]));
    if (out.empty()) out.push_back(1);
    return out;
}

std::uint64_t IndexTreePageCounter::pages() {
    std::uint64_t total = 0;
    for (const std::uint32_t n : levels()) total += n;
    return total;
}

}  // namespace jet
