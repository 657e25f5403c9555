// Who owns each page of the file, so that no page is counted twice.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "jet/usage/page_bits.h"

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
inline constexpr std::size_t kPageRoles = 9;

struct PageOwner {
    PageRole role = PageRole::kNone;
    std::uint32_t table = 0;  // TDEF page of the owning table
    std::uint32_t part = 0;   // real index number or long-value column number

    friend bool operator==(const PageOwner&, const PageOwner&) = default;
};

// An exact ledger keeps four bytes a page: the number of the page's owner in a list of the few
// owners there are (a table's rows, one of its indexes or long-value columns, ...). Otherwise
// it keeps one bit a page (claimed or not) and one for each map-holder page, so that it cannot
// tell who claimed a page first: a sound file claims each page once, and a file where it says
// "taken by someone" is checked again with an exact ledger to name the owner.
class PageLedger {
public:
    PageLedger(std::uint32_t page_count, bool exact)
        : page_count_(page_count), exact_(exact), claimed_(page_count), holders_(page_count), owners_(1) {
        if (exact) owner_of_.assign(page_count, 0);
    }

    bool exact() const { return exact_; }

    // Records that `owner` uses `page`. Claiming again for the same owner is fine, and map
    // holders are shared; anything else returns the owner that claimed the page first, whose
    // role is kNone where this ledger does not know it.
    std::optional<PageOwner> Claim(std::uint32_t page, const PageOwner& owner) {
        if (page >= page_count_) return std::nullopt;
        if (claimed_.contains(page)) {
            if (owner.role == PageRole::kMapHolder && holders_.contains(page)) return std::nullopt;
            if (!exact()) return PageOwner{};
            const PageOwner& earlier = owners_[owner_of_[page]];
            if (earlier == owner) return std::nullopt;
            return earlier;
        }
        claimed_.insert(page);
        ++counts_[std::size_t(owner.role)];
        if (owner.role == PageRole::kMapHolder) holders_.insert(page);
        if (exact()) owner_of_[page] = NumberOf(owner);
        return std::nullopt;
    }

    // Adds the claims of another fast ledger, as if they were made here after this one's: the
    // ledger of one table checked beside the others. False where both claimed a page, but for
    // a map holder both share: who claimed it first is not known here.
    bool Absorb(const PageLedger& other) {
        bool apart = true;
        for (std::size_t r = 0; r < kPageRoles; ++r) counts_[r] += other.counts_[r];
        other.claimed_.ForEach([&](std::uint32_t page) {
            const bool holder = other.holders_.contains(page);
            if (claimed_.insert(page)) {
                if (holder) holders_.insert(page);
            } else if (holder && holders_.contains(page)) {
                --counts_[std::size_t(PageRole::kMapHolder)];  // counted here already
            } else {
                apart = false;
            }
        });
        return apart;
    }

    bool claimed(std::uint32_t page) const { return claimed_.contains(page); }
    // Exact ledgers only.
    PageOwner OwnerOf(std::uint32_t page) const { return owners_[owner_of_.at(page)]; }
    // Pages first claimed by an owner of `role`.
    std::uint32_t count(PageRole role) const { return counts_[std::size_t(role)]; }
    std::uint32_t page_count() const { return page_count_; }

private:
    std::uint32_t NumberOf(const PageOwner& owner) {
        if (owners_[last_] == owner) return last_;  // pages are claimed in runs of one owner
        const auto [at, added] =
            numbers_.emplace(std::make_tuple(owner.role, owner.table, owner.part), std::uint32_t(owners_.size()));
        if (added) owners_.push_back(owner);
        return last_ = at->second;
    }

    std::uint32_t page_count_;
    bool exact_;
    PageBits claimed_;  // in blocks: a table's ledger holds the few it claims
    PageBits holders_;
    std::array<std::uint32_t, kPageRoles> counts_{};
    std::vector<std::uint32_t> owner_of_;  // exact: per page, a place in owners_
    std::vector<PageOwner> owners_;        // owners_[0]: no owner
    std::map<std::tuple<PageRole, std::uint32_t, std::uint32_t>, std::uint32_t> numbers_;
    std::uint32_t last_ = 0;
};

}  // namespace jet
