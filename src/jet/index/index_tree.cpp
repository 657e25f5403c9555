#include "jet/index/index_tree.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "jet/core/error.h"

namespace jet {
namespace {

std::string PageText(std::uint32_t page) { return std::to_string(page); }

class TreeWalker {
 public:
  TreeWalker(const PageFetch& fetch, std::uint32_t page_count,
             const std::function<void(const IndexEntry&)>& on_entry)
      : fetch_(fetch), page_count_(page_count), on_entry_(on_entry) {}

  IndexWalkResult Run(std::uint32_t root) {
    Visit(root, 0, 0);
    CheckLeafChain();
    CheckNodeSiblings();
    return std::move(result_);
  }

 private:
  // Returns the last leaf entry under `number`, if the subtree has any.
  std::optional<IndexEntry> Visit(std::uint32_t number, unsigned depth, std::uint32_t parent) {
    if (number == 0 || number >= page_count_)
      throw Error(ErrorCode::kCorrupt,
                  "index: link to page " + PageText(number) + " outside the file", parent, 0);
    if (depth > kMaxIndexDepth)
      throw Error(ErrorCode::kCorrupt, "index: index tree deeper than " +
                                           std::to_string(kMaxIndexDepth) + " levels",
                  number, 0);
    if (!seen_.insert(number).second)
      throw Error(ErrorCode::kCorrupt,
                  "index: page " + PageText(number) + " is reached twice in the index tree",
                  parent, 0);

    const std::span<const std::uint8_t> bytes = fetch_(number);
    IndexPage page = DecodeIndexPage(bytes, number);
    IndexTreePage info{number,          page.leaf,        depth,
                       page.owner,      page.prev,        page.next,
                       page.tail,       page.free_space,  page.used_bytes,
                       page.entries.size()};
    result_.pages.push_back(info);

    const std::size_t expected_free = bytes.size() - index_layout::kEntries - page.used_bytes;
    if (page.free_space != expected_free)
      Problem(number, "free space field " + std::to_string(page.free_space) + ", entries leave " +
                          std::to_string(expected_free));

    if (page.leaf) {
      leaves_.push_back(info);
      if (leaf_depth_ && *leaf_depth_ != depth)
        Problem(number, "leaf at depth " + std::to_string(depth) + ", other leaves at depth " +
                            std::to_string(*leaf_depth_));
      if (!leaf_depth_) leaf_depth_ = depth;
      if (page.tail != 0) Problem(number, "leaf page has a tail page " + PageText(page.tail));
      for (IndexEntry& e : page.entries) {
        if (last_) {
          const int c = CompareIndexEntries(*last_, e);
          if (c == 0)
            Problem(number, "entry for row (" + PageText(e.page) + "," + std::to_string(e.row) +
                                ") appears twice");
          else if (c > 0)
            Problem(number, "entry for row (" + PageText(e.page) + "," + std::to_string(e.row) +
                                ") is out of order");
        }
        ++result_.entry_count;
        on_entry_(e);
        last_ = std::move(e);
      }
      return page.entries.empty() ? std::nullopt : last_;
    }

    nodes_by_depth_[depth].push_back(info);
    if (page.entries.empty() && page.tail == 0) Problem(number, "node page without children");
    std::optional<IndexEntry> subtree_last;
    for (const IndexEntry& e : page.entries) {
      std::optional<IndexEntry> child_last = Visit(e.child, depth + 1, number);
      if (child_last && (child_last->key != e.key || child_last->page != e.page ||
                         child_last->row != e.row))
        Problem(number, "node entry for child " + PageText(e.child) +
                            " differs from that child's last entry");
      if (child_last) subtree_last = std::move(child_last);
    }
    if (page.tail != 0) {
      std::optional<IndexEntry> tail_last = Visit(page.tail, depth + 1, number);
      if (tail_last) subtree_last = std::move(tail_last);
    }
    return subtree_last;
  }

  // Leaves form one doubly linked list in key order across the whole index.
  void CheckLeafChain() {
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
      const std::uint32_t want_prev = i == 0 ? 0 : leaves_[i - 1].number;
      const std::uint32_t want_next = i + 1 == leaves_.size() ? 0 : leaves_[i + 1].number;
      if (leaves_[i].prev != want_prev)
        Problem(leaves_[i].number, "leaf's previous page is " + PageText(leaves_[i].prev) +
                                       ", expected " + PageText(want_prev));
      if (leaves_[i].next != want_next)
        Problem(leaves_[i].number, "leaf's next page is " + PageText(leaves_[i].next) +
                                       ", expected " + PageText(want_next));
    }
  }

  // Node siblings link only to node pages of the same level, and both ways.
  void CheckNodeSiblings() {
    for (const auto& [depth, level] : nodes_by_depth_) {
      std::map<std::uint32_t, const IndexTreePage*> by_number;
      for (const IndexTreePage& p : level) by_number[p.number] = &p;
      for (const IndexTreePage& p : level) {
        if (p.next != 0) {
          auto it = by_number.find(p.next);
          if (it == by_number.end() || it->second->prev != p.number)
            Problem(p.number, "node's next page " + PageText(p.next) +
                                  " is not a node of the same level linking back");
        }
        if (p.prev != 0) {
          auto it = by_number.find(p.prev);
          if (it == by_number.end() || it->second->next != p.number)
            Problem(p.number, "node's previous page " + PageText(p.prev) +
                                  " is not a node of the same level linking back");
        }
      }
    }
  }

  void Problem(std::uint32_t page, std::string message) {
    result_.problems.push_back({page, std::move(message)});
  }

  const PageFetch& fetch_;
  std::uint32_t page_count_;
  const std::function<void(const IndexEntry&)>& on_entry_;
  IndexWalkResult result_;
  std::unordered_set<std::uint32_t> seen_;
  std::vector<IndexTreePage> leaves_;
  std::map<unsigned, std::vector<IndexTreePage>> nodes_by_depth_;
  std::optional<unsigned> leaf_depth_;
  std::optional<IndexEntry> last_;
};

}  // namespace

IndexWalkResult WalkIndex(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count,
                          const std::function<void(const IndexEntry&)>& on_entry) {
  return TreeWalker(fetch, page_count, on_entry).Run(root);
}

std::vector<IndexEntry> ReadIndexEntries(const PageFetch& fetch, std::uint32_t root,
                                         std::uint32_t page_count) {
  std::vector<IndexEntry> entries;
  WalkIndex(fetch, root, page_count, [&](const IndexEntry& e) { entries.push_back(e); });
  return entries;
}

}  // namespace jet
