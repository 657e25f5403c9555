#include "site_values.h"

#include <algorithm>
#include <stdexcept>

#include "jet/core/utf.h"
#include "jet/index/text_key.h"

namespace jetgen {
namespace {

bool AllKnown(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return jet::FindGeneralSortCode(c) != nullptr; });
}

constexpr const char* kWords[] = {
    "news",   "forum",  "article", "download", "member", "shop",    "product",     "gallery", "photo",  "music",
    "video",  "travel", "hotel",   "school",   "online", "service", "support",     "company", "market", "guide",
    "weekly", "report", "review",  "update",   "notice", "event",   "summer",      "winter",  "city",   "river",
    "café",   "naïve",  "über",    "Zürich",   "señor",  "niño",    "smörgåsbord", "Åland",   "façade", "Ærø",
    "crème",  "brûlée", "déjà",    "Straße",   "São",    "Paulo",   "Kraków",      "Łódź",    "ASP",    "CMS",
    "BBS",    "2008",   "2009",    "2010",     "v1.2",   "(beta)",  "top-10",      "o'clock",
};

}  // namespace

SiteValues::SiteValues() {
    for (const char* w : kWords) {
        std::u16string u = jet::Utf8ToUtf16(w);
        if (AllKnown(u)) words_.push_back(std::move(u));
    }
    for (std::size_t i = 0; i < jet::kGeneralSortCodeCount; ++i) {
        const char16_t c = jet::kGeneralSortCodes[i].character;
        if (c >= 0x4E00 && c <= 0x9FFF) hanzi_ += c;
    }
}

void SiteValues::AppendPhrase(Rng& rng, std::u16string& out, std::size_t max_chars) const {
    if (!hanzi_.empty() && rng.Chance(0.45)) {
        const std::size_t n = std::size_t(rng.Between(2, 12));
        for (std::size_t i = 0; i < n && out.size() < max_chars; ++i) out += hanzi_[rng.Below(hanzi_.size())];
        return;
    }
    const std::u16string& w = words_[rng.Below(words_.size())];
    if (out.size() + w.size() <= max_chars) out += w;
}

std::u16string SiteValues::Text(Rng& rng, std::size_t max_chars) const {
    max_chars = std::min(max_chars, std::size_t(3) + std::size_t(rng.Below(std::max<std::size_t>(max_chars, 4) - 2)));
    std::u16string out;
    for (int tries = 0; out.size() < max_chars && tries < 8; ++tries) {
        if (!out.empty() && out.size() + 1 < max_chars) out += u' ';
        AppendPhrase(rng, out, max_chars);
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    if (out.empty()) out = u"x";
    return out;
}

std::u16string SiteValues::Memo(Rng& rng, std::size_t chars) const {
    std::u16string out;
    out.reserve(chars + 16);
    while (out.size() < chars) {
        AppendPhrase(rng, out, chars);
        const std::uint64_t r = rng.Below(20);
        out += r == 0 ? u'\n' : r == 1 ? u'\t' : r < 4 ? u',' : r == 4 ? u'.' : u' ';
    }
    out.resize(chars);
    return out;
}

std::size_t SiteValues::MemoLength(Rng& rng) {
    const double r = rng.Unit();
    if (r < 0.600) return std::size_t(rng.Between(1, 30));    // kept in the row
    if (r < 0.930) return std::size_t(rng.Between(40, 800));  // one LVAL row
    if (r < 0.995) return std::size_t(rng.Between(800, 4000));
    return std::size_t(rng.Between(4000, 12000));  // a chain over pages
}

std::size_t SiteValues::OleLength(Rng& rng) {
    const double r = rng.Unit();
    if (r < 0.700) return 0;  // none
    if (r < 0.850) return std::size_t(rng.Between(8, 60));
    if (r < 0.995) return std::size_t(rng.Between(200, 2000));
    return std::size_t(rng.Between(5000, 20000));
}

std::vector<std::uint8_t> SiteValues::Ole(Rng& rng, std::size_t len) {
    std::vector<std::uint8_t> out(len);
    const bool compressible = rng.Chance(0.5);
    for (std::size_t i = 0; i < len; i += 8) {
        const std::uint64_t v = compressible && i >= len / 2 ? 0x2020202020202020ull : rng.Next();
        for (std::size_t k = 0; k < 8 && i + k < len; ++k) out[i + k] = std::uint8_t(v >> (8 * k));
    }
    return out;
}

std::u16string SiteValues::UniqueCode(std::uint64_t n, std::size_t max_chars) {
    // A bijective scramble of n keeps codes unique while their order differs from n's.
    std::uint64_t x = (n * 0x9E3779B1u) & 0xFFFFFFFFu;
    x ^= x >> 16;
    x = (x * 0x85EBCA6Bu) & 0xFFFFFFFFu;
    x ^= x >> 13;
    std::u16string out = u"C";
    constexpr char16_t kDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::u16string digits;
    do {
        digits += kDigits[x % 36];
        x /= 36;
    } while (x);
    out.append(digits.rbegin(), digits.rend());
    if (out.size() > max_chars) throw std::runtime_error("a unique text column is too short for its codes");
    return out;
}

}  // namespace jetgen
