// text_key_samples [--password PW] DB: every entry of every index with a text or memo column,
// one line each, as the sort-code deriver (tools/derive_text_codes.py) reads them:
//   table <TAB> index number <TAB> columns <TAB> values <TAB> stored key (hex)
// columns: per index column, "T<lcid>" for text and memo, "N" for the others, then "A" or "D"
// (ascending, descending), joined by ",". values: per column, "-" for null; for text the
// UTF-16 code units in hex (4 digits each); for the others the key part computed from the row
// (hex), or "?" when it cannot be computed; joined by ",". Entries whose row cannot be read
// are left out.
#include <cstdio>
#include <exception>
#include <string>

#include "jet/catalog/database.h"
#include "jet/check/index_keys.h"
#include "jet/core/error.h"
#include "jet/core/utf.h"
#include "jet/index/index_tree.h"

namespace {

std::string Hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) s += d[c >> 4], s += d[c & 15];
    return s;
}

std::string Units(const std::u16string& w) {
    std::string s;
    char buf[8];
    for (char16_t c : w) std::snprintf(buf, sizeof buf, "%04x", unsigned(c)), s += buf;
    return s;
}

bool TextType(jet::ColumnType t) { return t == jet::ColumnType::kText || t == jet::ColumnType::kMemo; }

void DumpIndex(const jet::Database& db, const jet::TableDef& t, const std::string& table, std::size_t number) {
    const jet::RealIndex& ri = t.real_indexes[number];
    std::string key_columns;
    bool has_text = false;
    std::vector<const jet::Column*> cols;
    for (const jet::IndexColumn& ic : ri.columns) {
        const jet::Column* c = t.column_by_number(ic.column_number);
        if (!c) return;
        cols.push_back(c);
        if (!key_columns.empty()) key_columns += ",";
        if (TextType(c->column_type())) {
            key_columns += "T" + std::to_string(c->sort_lcid);
            has_text = true;
        } else {
            key_columns += "N";
        }
        key_columns += ic.ascending ? "A" : "D";
    }
    if (!has_text) return;
    jet::WalkIndex(db.fetcher(), ri.root_page, db.page_count(), [&](const jet::IndexEntry& e) {
        std::string values;
        try {
            const jet::RowRef row = db.ResolveRow({e.page, e.row});
            const auto fields = jet::SplitRow(row.bytes, t, row.location.page);
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const jet::Column& c = *cols[i];
                const auto& f = fields[static_cast<std::size_t>(&c - t.columns.data())];
                if (i) values += ",";
                if (TextType(c.column_type())) {
                    values += f.present ? Units(jet::Utf8ToUtf16(db.DecodeField(c, f, row.location.page).text)) : "-";
                } else {
                    const auto part = jet::NumericKeyPart(c.column_type(), f.present, f.data, ri.columns[i].ascending);
                    values += part ? Hex(*part) : "?";
                }
            }
        } catch (const jet::Error&) {
            return;
        }
        std::printf("%s\t%zu\t%s\t%s\t%s\n", table.c_str(), number, key_columns.c_str(), values.c_str(),
                    Hex(e.key).c_str());
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, password;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password" && i + 1 < argc)
            password = argv[++i];
        else
            path = arg;
    }
    if (path.empty()) {
        std::fputs("usage: text_key_samples [--password PW] DB\n", stderr);
        return 1;
    }
    try {
        const auto db = jet::Database::Open(path, password);
        for (const jet::CatalogObject* o : db->tables(true)) {
            try {
                const jet::TableDef& t = db->table_at(o->id);
                for (std::size_t i = 0; i < t.real_indexes.size(); ++i) DumpIndex(*db, t, o->name, i);
            } catch (const jet::Error& e) {
                std::fprintf(stderr, "%s: %s: %s\n", path.c_str(), o->name.c_str(), e.what());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return 2;
    }
    return 0;
}
