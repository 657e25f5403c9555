/*
 * Walks an index B-tree depth first from its root, hands every leaf entry to a callback in tree
 * order and collects inconsistencies on the way. Visit recurses from a node to its children and
 * checks each page as it is decoded; the last leaf entry and last leaf seen are carried from page
 * to page, so order and links are checked across page borders too. Damage that makes the walk
 * impossible throws, while the rest becomes a problem in the result. Sibling links between nodes
 * have to wait until all pages have been met.
 */
#include "jet/index/index_tree.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "jet/core/error.h"

namespace jet {
namespace {

std::string PageText(std::uint32_t page) { return std::to_string(page); }

class TreeWalker {
public:
    // The fetcher and both callbacks are kept by reference, so they must outlive the walker.
    TreeWalker(const PageFetch& fetch, std::uint32_t page_count, const std::function<void(const IndexEntry&)>& on_entry,
               const std::function<void(const IndexTreePage&)>& on_page)
        : fetch_(fetch), page_count_(page_count), on_entry_(on_entry), on_page_(on_page) {
        // Sized by the page count, so a number must pass the bounds check in Visit before it is
        // inserted.
        result_.walked = PageBits(page_count);
    }

    // Good for one call per walker: the result is moved out and the walk state is not reset.
    IndexWalkResult Run(std::uint32_t root) {
        Visit(root, 0, 0);
        // No later leaf comes to check the last one's next link, so it is checked here; it must be
        // 0.
        if (last_leaf_) LinkLeaf(last_leaf_->next, 0, last_leaf_->number, "next");
        // The leaf chain's problems follow those of the pages.
        result_.problems.insert(result_.problems.end(), chain_problems_.begin(), chain_problems_.end());
        CheckNodeSiblings();
        return std::move(result_);
    }

private:
    // Whether the subtree under `number` has a leaf entry; its last one is then last_.
    bool Visit(std::uint32_t number, unsigned depth, std::uint32_t parent) {
        // Page 0 means "none" in links, so it is refused as a child or root. The error names the
        // parent, the page that holds the bad link.
        if (number == 0 || number >= page_count_)
            throw Error(ErrorCode::kCorrupt, "index: link to page " + PageText(number) + " outside the file", parent,
                        0);
        // Bounds the recursion and the number of decoded pages held at once.
        if (depth > kMaxIndexDepth)
            throw Error(ErrorCode::kCorrupt,
                        "index: index tree deeper than " + std::to_string(kMaxIndexDepth) + " levels", number, 0);
        // Marked before its children are visited, so a link back to an ancestor is caught as well
        // as a child shared by two parents.
        if (!result_.walked.insert(number))
            throw Error(ErrorCode::kCorrupt, "index: page " + PageText(number) + " is reached twice in the index tree",
                        parent, 0);

        const std::span<const std::uint8_t> bytes = fetch_(number);
        IndexPage& page = PageAtDepth(depth);
        // From here on only the size of `bytes` is used, so the fetches made for the children
        // cannot disturb this page.
        DecodeIndexPage(bytes, number, page);
        IndexTreePage info{number,    page.leaf, depth,           page.owner,      page.prev,
                           page.next, page.tail, page.free_space, page.used_bytes, page.entries.size()};
        on_page_(info);

        // For a 4096-byte page whose entries use 616 bytes, 4096 - 480 - 616 = 3000 must be in the
        // field.
        const std::size_t expected_free = bytes.size() - index_layout::kEntries - page.used_bytes;
        if (page.free_space != expected_free)
            Problem(number, "free space field " + std::to_string(page.free_space) + ", entries leave " +
                                std::to_string(expected_free));

        if (page.leaf) {
            CheckLeafChain(info);
            // The first leaf met sets the depth that every later leaf is compared with.
            if (leaf_depth_ && *leaf_depth_ != depth)
                Problem(number, "leaf at depth " + std::to_string(depth) + ", other leaves at depth " +
                                    std::to_string(*leaf_depth_));
            if (!leaf_depth_) leaf_depth_ = depth;
            if (page.tail != 0) Problem(number, "leaf page has a tail page " + PageText(page.tail));
            for (std::size_t i = 0; i < page.entries.size(); ++i) {
                page.Get(i, entry_);
                const IndexEntry& e = entry_;
                // last_ may come from an earlier leaf, so the first entry of a page is compared
                // with the end of the one before.
                if (has_last_) {
                    const int c = CompareIndexEntries(last_, e);
                    if (c == 0)
                        Problem(number,
                                "entry for row (" + PageText(e.page) + "," + std::to_string(e.row) + ") appears twice");
                    else if (c > 0)
                        Problem(number, "entry for row (" + PageText(e.page) + "," + std::to_string(e.row) +
                                            ") is out of order");
                }
                ++result_.entry_count;
                // The callback sees a buffer that later entries overwrite, so it must copy what it
                // wants to keep.
                on_entry_(e);
                std::swap(last_, entry_);  // both keep their room from entry to entry
                has_last_ = true;
            }
            // For an empty leaf last_ still belongs to an earlier page; false tells the parent not
            // to compare with it.
            return !page.entries.empty();
        }

        nodes_by_depth_[depth].push_back({info.number, info.prev, info.next});
        if (page.entries.empty() && page.tail == 0) Problem(number, "node page without children");
        // The node stays decoded in its level's page while its children use the levels below.
        bool any = false;
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const IndexPageEntry& e = page.entries[i];
            // An empty subtree has no last entry to compare; otherwise last_ now holds the child's
            // last one.
            if (!Visit(e.child, depth + 1, number)) continue;
            any = true;
            const std::span<const std::uint8_t> key = page.key(i);
            // Key, page and row must all match; the four-iterator comparison also fails when the
            // key lengths differ.
            if (!std::equal(key.begin(), key.end(), last_.key.begin(), last_.key.end()) || last_.page != e.page ||
                last_.row != e.row)
                Problem(number, "node entry for child " + PageText(e.child) + " differs from that child's last entry");
        }
        // The tail holds the highest keys, so it goes last. The node stores no copy of its last
        // entry, so there is nothing to compare.
        if (page.tail != 0 && Visit(page.tail, depth + 1, number)) any = true;
        return any;
    }

    // Leaves form one doubly linked list in key order across the whole index: each leaf is
    // checked against the one before it, as the walk meets them.
    void CheckLeafChain(const IndexTreePage& leaf) {
        // The earlier leaf's next link can be judged now that its successor is known. With leaf 5
        // followed by leaf 9, 5 must link forward to 9 and 9 back to 5; the first leaf must have 0
        // as its previous page.
        if (last_leaf_) LinkLeaf(last_leaf_->next, leaf.number, last_leaf_->number, "next");
        LinkLeaf(leaf.prev, last_leaf_ ? last_leaf_->number : 0, leaf.number, "previous");
        last_leaf_ = Link{leaf.number, leaf.prev, leaf.next};
    }
    // `leaf` is the page that holds the link and gets the blame, not the page it points to.
    void LinkLeaf(std::uint32_t link, std::uint32_t want, std::uint32_t leaf, const char* which) {
        if (link != want)
            chain_problems_.push_back(
                {leaf, std::string("leaf's ") + which + " page is " + PageText(link) + ", expected " + PageText(want)});
    }

    // Node siblings link only to node pages of the same level, and both ways.
    void CheckNodeSiblings() {
        // Runs after the walk, when the lists no longer grow and pointers into them stay valid.
        for (const auto& [depth, level] : nodes_by_depth_) {
            std::map<std::uint32_t, const Link*> by_number;
            for (const Link& p : level) by_number[p.number] = &p;
            for (const Link& p : level) {
                // A zero link is not a problem by itself. If node 12 has next 0 but node 20 names
                // 12 as previous, the check of 20's previous link reports it.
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

    void Problem(std::uint32_t page, std::string message) { result_.problems.push_back({page, std::move(message)}); }

    // A page's place in its level's list.
    struct Link {
        std::uint32_t number = 0, prev = 0, next = 0;
    };

    const PageFetch& fetch_;
    std::uint32_t page_count_;
    const std::function<void(const IndexEntry&)>& on_entry_;
    const std::function<void(const IndexTreePage&)>& on_page_;
    IndexWalkResult result_;
    std::optional<Link> last_leaf_;
    std::vector<IndexProblem> chain_problems_;
    // Ordered by depth, so sibling problems are reported from the root level down.
    std::map<unsigned, std::vector<Link>> nodes_by_depth_;
    std::optional<unsigned> leaf_depth_;
    // The last leaf entry walked (once has_last_), and the room the next one is read into.
    IndexEntry last_, entry_;
    bool has_last_ = false;
    // One decoded page per level of the tree, reused page after page, so that one node per level
    // is held while its children are walked; a deque keeps them in place as it grows.
    std::deque<IndexPage> pages_by_depth_;
    IndexPage& PageAtDepth(unsigned depth) {
        while (pages_by_depth_.size() <= depth) pages_by_depth_.emplace_back();
        return pages_by_depth_[depth];
    }
};

}  // namespace

IndexWalkResult WalkIndex(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count,
                          const std::function<void(const IndexEntry&)>& on_entry) {
    // The empty callback lives until the walk returns, which is as long as the walker refers to
    // it.
    return WalkIndex(fetch, root, page_count, on_entry, [](const IndexTreePage&) {});
}

IndexWalkResult WalkIndex(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count,
                          const std::function<void(const IndexEntry&)>& on_entry,
                          const std::function<void(const IndexTreePage&)>& on_page) {
    return TreeWalker(fetch, page_count, on_entry, on_page).Run(root);
}

std::vector<IndexEntry> ReadIndexEntries(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count) {
    std::vector<IndexEntry> entries;
    // Copies each entry, since the walker reuses its buffer. The problems found are dropped here;
    // callers that need them use WalkIndex.
    WalkIndex(fetch, root, page_count, [&](const IndexEntry& e) { entries.push_back(e); });
    return entries;
}

}  // namespace jet
