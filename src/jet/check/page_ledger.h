// Who owns each page of the file, so that no page is counted twice.
#pragma once

#include <cstdint>
#include <optional>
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

class PageLedger {
 public:
  explicit PageLedger(std::uint32_t page_count) : owners_(page_count) {}

  // Records that `owner` uses `page`. Claiming again for the same owner is fine, and map
  // holders are shared; anything else returns the owner that claimed the page first.
  std::optional<PageOwner> Claim(std::uint32_t page, const PageOwner& owner) {
    if (page >= owners_.size()) return std::nullopt;
    PageOwner& current = owners_[page];
    if (current.role == PageRole::kNone) {
      current = owner;
      return std::nullopt;
    }
    if (current == owner) return std::nullopt;
    if (current.role == PageRole::kMapHolder && owner.role == PageRole::kMapHolder)
      return std::nullopt;
    return current;
  }

  const PageOwner& OwnerOf(std::uint32_t page) const { return owners_.at(page); }
  std::uint32_t page_count() const { return static_cast<std::uint32_t>(owners_.size()); }

 private:
  std::vector<PageOwner> owners_;
};

}  // namespace jet
