/*
 * Turns the findings and per-table counts of a repair into its tier, its TAB-separated report and
 * its Chinese summary. All of it is computed from the two vectors at each call, with nothing
 * cached, so a report may be asked at any moment and tells what it holds then. The tier rests on
 * the findings alone and chooses the wording of both texts, while the row numbers come from the
 * table lines.
 */
#include "jet/repair/repair_report.h"

#include <set>

namespace jet {
namespace {

using Kind = RepairFinding::Kind;

// These words are part of the report's format. A value outside the enum falls through to "?".
const char* KindName(Kind k) {
    switch (k) {
        case Kind::kMended:
            return "mended";
        case Kind::kKeysKept:
            return "keys-kept";
        case Kind::kLostRow:
            return "lost-row";
        case Kind::kNullValue:
            return "null-value";
        case Kind::kLostTable:
            return "lost-table";
        case Kind::kRecoveredTable:
            return "recovered-table";
        case Kind::kRenamedTable:
            return "renamed-table";
        case Kind::kMovedRow:
            return "moved-row";
        case Kind::kRowsNotFound:
            return "rows-not-found";
        case Kind::kSortOrderChanged:
            return "sort-order-changed";
    }
    return "?";
}

// Keeps a field on its line and in its column. The backslash is escaped as well, so that a real
// TAB (written \t) and a backslash followed by t (written \\t) stay distinct.
std::string Field(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// An absent number gives an empty field, while page or row 0 is written as "0".
std::string Number(const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string(); }

// Chinese text as UTF-8 whatever the compiler's execution character set.
std::string Zh(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// "A、B、C" of the first few names, "等 N 个表" after them when there are more.
std::string Names(const std::set<std::string>& names) {
    // The set gives the names sorted and without repeats. With five names, three are written and
    // the number after them is 5, the whole count and not the two left over.
    std::string out;
    std::size_t n = 0;
    for (const std::string& name : names) {
        if (n == 3) break;
        if (n++) out += Zh(u8"、");
        out += name;
    }
    if (names.size() > 3) out += Zh(u8"等 ") + std::to_string(names.size()) + Zh(u8" 个表");
    return out;
}

}  // namespace

// Defined by exclusion: a kind added to the enum counts as a loss until it is listed here.
bool RepairFinding::loss() const { return kind != Kind::kMended && kind != Kind::kKeysKept; }

RepairTier RepairReport::tier() const {
    // A single loss outweighs every mended structure. The table counts are not looked at, so a
    // loss shows in the tier only if it has a finding.
    if (findings.empty()) return RepairTier::kSound;
    for (const RepairFinding& f : findings)
        if (f.loss()) return RepairTier::kLoss;
    return RepairTier::kNoLoss;
}

std::uint64_t RepairReport::count(Kind kind) const {
    std::uint64_t n = 0;
    // The comparison adds 1 or 0.
    for (const RepairFinding& f : findings) n += f.kind == kind;
    return n;
}

RepairTableRows RepairReport::total() const {
    // Only the counts are summed; the table name, system flag and page of the result keep their
    // defaults.
    RepairTableRows t;
    for (const RepairTableRows& r : tables) {
        t.counted += r.counted;
        t.found += r.found;
        t.recovered += r.recovered;
        t.lost += r.lost;
        t.altered += r.altered;
        t.moved += r.moved;
    }
    return t;
}

std::string RepairReport::Text() const {
    std::string out = "# Quorvelline repair report: ";
    switch (tier()) {
        case RepairTier::kSound:
            out += "nothing needed repair\n";
            break;
        case RepairTier::kNoLoss:
            out += "repaired, nothing lost\n";
            break;
        case RepairTier::kLoss:
            out += "repaired, with losses\n";
            break;
    }
    out += "kind\ttier\ttable\tpage\trow\tcolumn\tkey\tdetail\n";
    // Kind and tier are fixed words and need no escaping; names, keys and details come from the
    // database or from messages and go through Field.
    for (const RepairFinding& f : findings)
        out += std::string(KindName(f.kind)) + "\t" + (f.loss() ? "loss" : "no-loss") + "\t" + Field(f.table) + "\t" +
               Number(f.page) + "\t" + Number(f.row) + "\t" + Field(f.column) + "\t" + Field(f.key) + "\t" +
               Field(f.detail) + "\n";
    // The leading line break makes the empty line that parts the two sections.
    out += "\ntable\tcounted\tfound\trecovered\tlost\taltered\tmoved\n";
    for (const RepairTableRows& t : tables)
        out += Field(t.table) + "\t" + std::to_string(t.counted) + "\t" + std::to_string(t.found) + "\t" +
               std::to_string(t.recovered) + "\t" + std::to_string(t.lost) + "\t" + std::to_string(t.altered) + "\t" +
               std::to_string(t.moved) + "\n";
    return out;
}

std::string RepairReport::Summary() const {
    const RepairTableRows all = total();
    // Used by both wordings that speak of a repair, so they give the same totals.
    const std::string rows =
        Zh(u8"共找到 ") + std::to_string(all.found) + Zh(u8" 行，恢复 ") + std::to_string(all.recovered) + Zh(u8" 行");
    switch (tier()) {
        case RepairTier::kSound:
            return Zh(u8"数据库没有需要修复的损坏，修复后的副本与压缩结果相同。\n");
        case RepairTier::kNoLoss:
            return Zh(u8"修复完成，没有丢失任何数据：修补了 ") + std::to_string(findings.size()) +
                   Zh(u8" 处结构损坏（索引、使用映射、行数、自动编号等，均由表中的行重建）。\n") + rows +
                   Zh(u8"，全部完好。\n");
        // Leaves the switch, since the text for losses is put together from the parts below.
        case RepairTier::kLoss:
            break;
    }
    // Sets, so that a table with many lost or moved rows is named once.
    std::set<std::string> lost_in, moved_in;
    for (const RepairFinding& f : findings) {
        if (f.kind == Kind::kLostRow) lost_in.insert(f.table);
        if (f.kind == Kind::kMovedRow) moved_in.insert(f.table);
    }
    std::string out = Zh(u8"修复完成，但有数据未能原样恢复，请先查看修复报告再决定是否使用修复后的副本：\n");
    // The number is the sum over the table lines, the names come from the kLostRow findings.
    if (all.lost)
        out += Zh(u8"丢失 ") + std::to_string(all.lost) + Zh(u8" 行无法读取的数据（") + Names(lost_in) + Zh(u8"）；\n");
    if (const auto n = count(Kind::kNullValue))
        out += std::to_string(n) + Zh(u8" 个备注或 OLE 值无法读取，已置为空；\n");
    if (all.moved)
        out += std::to_string(all.moved) + Zh(u8" 行与唯一索引或主键冲突，已移入 “表名_conflicts” 表（") +
               Names(moved_in) + Zh(u8"）；\n");
    if (const auto n = count(Kind::kRecoveredTable))
        out += std::to_string(n) + Zh(u8" 个表的目录记录丢失，已以 “Recovered_页号” 为名恢复；\n");
    if (const auto n = count(Kind::kRenamedTable)) out += std::to_string(n) + Zh(u8" 个重名的表已改名；\n");
    if (const auto n = count(Kind::kLostTable))
        out += Zh(u8"丢失 ") + std::to_string(n) + Zh(u8" 个表（表定义无法读取）；\n");
    if (count(Kind::kRowsNotFound)) out += Zh(u8"有的表实际找到的行数与表定义记录的行数不符，可能有行未被找到；\n");
    if (const auto n = count(Kind::kSortOrderChanged))
        out += std::to_string(n) + Zh(u8" 个文本列的排序规则改为“常规”，其索引已重建；\n");
    out += rows;
    // Altered rows are among the recovered ones, so they stand in brackets and are not added to
    // the total.
    if (all.altered) out += Zh(u8"（其中 ") + std::to_string(all.altered) + Zh(u8" 行有改动）");
    out += Zh(u8"。\n");
    return out;
}

}  // namespace jet
