// Who owns each page of the file, so that no page is counted twice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace jet {

enum class PageRole : std::uint8_t {
  kNone,
  kHeader,      // page 0
  kGlobalMap,   // page 1
  kDefinition,  // a table definition page
  kData,        // rows of a table
  kLongValue,   // memo/OLE rows of one column
  kIndex,       // a page of one real index
  kMapHolder,   // rows of usage maps (shared by any number of maps)
  kMapBitmap,   // a 0x05 page of a reference usage map
};

struct PageOwner {
  PageRole role = PageRole::kNone;
  std::uint32_t table = 0;  // TDEF page of the owning table
  std::uint32_t part = 0;   // real index number or long-value column number

  friend bool operator==(const PageOwner&, const PageOwner&) = default;
};

// Four bytes a page: each page holds the number of its owner in a list of the few owners
// there are (a table's rows, one of its indexes or long-value columns, ...).
class PageLedger {
 public:
  explicit PageLedger(std::uint32_t page_count) : owner_of_(page_count, 0), owners_(1) {}

  // Records that `owner` uses `page`. Claiming again for the same owner is fine, and map
  // holders are shared; anything else returns the owner that claimed the page first.
  std::optional<PageOwner> Claim(std::uint32_t page, const PageOwner& owner) {
    if (page >= owner_of_.size()) return std::nullopt;
    std::uint32_t& current = owner_of_[page];
    if (owners_[current].role == PageRole::kNone) {
      current = NumberOf(owner);
      return std::nullopt;
    }
    const PageOwner& earlier = owners_[current];
    if (earlier == owner) return std::nullopt;
    if (earlier.role == PageRole::kMapHolder && owner.role == PageRole::kMapHolder) return std::nullopt;
    return earlier;
  }

  PageOwner OwnerOf(std::uint32_t page) const { return owners_[owner_of_.at(page)]; }
  std::uint32_t page_count() const { return static_cast<std::uint32_t>(owner_of_.size()); }

 private:
  std::uint32_t NumberOf(const PageOwner& owner) {
    if (owners_[last_] == owner) return last_;  // pages are claimed in runs of one owner
    const auto [at, added] =
        numbers_.emplace(std::make_tuple(owner.role, owner.table, owner.part), std::uint32_t(owners_.size()));
    if (added) owners_.push_back(owner);
    return last_ = at->second;
  }

  std::vector<std::uint32_t> owner_of_;  // per page, a place in owners_
  std::vector<PageOwner> owners_;        // owners_[0]: no owner
  std::map<std::tuple<PageRole, std::uint32_t, std::uint32_t>, std::uint32_t> numbers_;
  std::uint32_t last_ = 0;
};

}  // namespace jet
