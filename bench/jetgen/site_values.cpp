#include "site_values.h"

#include <algorithm>
#include <stdexcept>

#include "jet/core/utf.h"

namespace jetgen {
namespace {

constexpr const char* kWords[] = {
    "news",   "forum",  "article", "download", "member", "shop",    "product",     "gallery", "photo",  "music",
    "video",  "travel", "hotel",   "school",   "online", "service", "support",     "company", "market", "guide",
    "weekly", "report", "review",  "update",   "notice", "event",   "summer",      "winter",  "city",   "river",
    "café",   "naïve",  "über",    "Zürich",   "señor",  "niño",    "smörgåsbord", "Åland",   "façade", "Ærø",
    "crème",  "déjà",   "Straße",  "São",      "Paulo",  "Kraków",  "Łódź",        "ASP",     "CMS",    "BBS",
    "2008",   "2009",   "2010",    "v1.2",     "(beta)", "top-10",  "o'clock",
};

// Frequent hanzi of Chinese site texts, in code-unit order.
constexpr const char* kHanzi =
    "一七万三上下不与专且世业东两严个中为主么义之九也习书了争事二于五些交产京亲人什今"
    "从他代以们件价任众会传但位低住体何作你使例便保信候值做儿元先光克党入全八公六共关"
    "其具养内再写军农决况准几出分切划列则利别到制前力办加务动劳包化北区十千半华单南即"
    "却厂历压原去县参又及反发取受变口只叫可史号各合同名后向听员周命和品响商器四回因团"
    "国图圆土在地场型基增声处备复外多大天太头她好如始委子存学它安完定实家容对导将小少"
    "就局层展属山工己已市布带常干平年并广应府度建开式引张强当形影往很律得心必志快思性"
    "总情想意感成我或战所手才打技把报拉持指按据接提支收改放政效教数整文斗料断斯新方族"
    "无日时明易是更最月有期本术机权条来极构林果查标样根格次正此步段每比毛民气水求江没"
    "油治法活派流济海消深清温满火点热然照片物特状率王现理生用由电界白百的目直相省看真"
    "眼着知石矿研确示社离种科积称程究空立第等算管米类精系素红约级线组细织经结给统维置"
    "美群老者而联育能自至般色节花行表被装西要见观规角解語计认议记许论设证识话该说调象"
    "质资走起越路身车转较边达过运近还这进连适选通速造道那部都酸采里重量金铁长门问间队"
    "阶际院除难集需青非面革音须领题风马验高";

}  // namespace

SiteValues::SiteValues() : hanzi_(jet::Utf8ToUtf16(kHanzi)) {
    for (const char* w : kWords) words_.push_back(jet::Utf8ToUtf16(w));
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
