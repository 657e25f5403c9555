// jetdump: lists tables, prints a table's schema, exports its rows as mdb-export's CSV.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/core/digest.h"
#include "jet/core/error.h"
#include "jetdump_format.h"

namespace {

// Goes to stdout for --help and, through Usage, to stderr for a wrong command line.
const char kHelp[] =
    "usage: jetdump tables [--system] [--password PW] DB\n"
    "       jetdump schema [--password PW] DB TABLE\n"
    "       jetdump export [--password PW] DB TABLE\n"
    "       jetdump rows [--system] [--password PW] DB\n"
    "\n"
    "Reads a Jet 4 (Access 2000-2003) database without changing it.\n"
    "  tables   user tables, one per line, in catalog order (--system adds system tables)\n"
    "  schema   the table's columns and indexes\n"
    "  export   the rows as CSV in the form of mdbtools 1.0 `mdb-export DB TABLE` (C locale)\n"
    "  rows     every user table's rows (--system: every table's), for comparing two files row\n"
    "           by row: a line \"table NAME PAGE\" (its definition page), then per row its\n"
    "           header slot and where its bytes are (PAGE:ROW PAGE:ROW), a TAB, and a 16-digit\n"
    "           digest of each value (null: -), led by * in a column holding object Ids (which a\n"
    "           compaction renumbers); a row that cannot be read has a line \"! PAGE:ROW ERROR\"\n"
    "           in its place, and a table whose pages cannot be read on a line \"! ERROR\" after\n"
    "           the rows read before; either makes the exit status 2\n"
    "  --password PW   the database password, if it has one\n"
    "\n"
    "Rows come in the order their data is stored, as with mdb-export. One difference, on\n"
    "purpose: a row slot flagged 0x8000 is never a row of its own (it is a deleted row, or the\n"
    "target of an overflow pointer, which is printed for its row). mdb-export prints every such\n"
    "slot that still holds bytes, so it shows rows that Jackcess deleted or moved a second time.\n"
    "\n"
    "Like mdb-export, the CSV is UTF-8; a text or memo value stops after 199,999 bytes, a\n"
    "binary value at its first 00 byte, and empty text prints as an empty field (as null does).\n"
    "\n"
    "Exit status: 0 done, 1 bad command line, 2 the database could not be opened or read.\n";

// Returns the status for a bad command line, so that main can print the help and leave in one
// statement.
int Usage() {
    std::fputs(kHelp, stderr);
    return 1;
}

// A threshold, not a limit: it is compared after a whole row has been added, so the buffer can
// exceed it by the length of that row.
constexpr std::size_t kFlushAt = 64 * 1024;

// Passes the length along, so 00 bytes inside exported values go out too; fputs would stop at the
// first one.
void Write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Each word brings its own leading space, so the result can follow the type directly and is empty
// when no flag is set, as in " fixed autonumber". The compression bit is looked up in extra_flags,
// the others in flags.
std::string FlagsText(const jet::Column& c) {
    std::string s;
    if (c.fixed()) s += " fixed";
    if (c.flags & jet::column_flags::kAutoLong) s += " autonumber";
    if (c.flags & jet::column_flags::kAutoGuid) s += " autoguid";
    if (c.flags & jet::column_flags::kHyperlink) s += " hyperlink";
    if (c.extra_flags & jet::column_flags::kExtraCompressedUnicode) s += " compressed";
    return s;
}

// Prints the definition only: no row is read, and the row count is the one held in the definition.
// Indexes are listed by their logical entries, each of which points to the real index that has the
// columns.
void PrintSchema(const jet::TableDef& t) {
    std::printf("definition page %u (%zu pages), %u rows\n", t.page, t.pages.size(), t.num_rows);
    for (const auto& c : t.columns) {
        std::printf("column %u %s: %s", c.number, c.name.c_str(), jet::ColumnTypeName(c.type).c_str());
        // The length is in bytes and Jet 4 text takes two per character, so a text column of
        // length 100 prints as (50), while a binary one prints as (100).
        if (c.column_type() == jet::ColumnType::kText || c.column_type() == jet::ColumnType::kBinary)
            std::printf(" (%u)", c.column_type() == jet::ColumnType::kText ? c.length / 2u : c.length);
        if (c.column_type() == jet::ColumnType::kNumeric) std::printf(" (%u, %u)", c.precision, c.scale);
        std::printf("%s\n", FlagsText(c).c_str());
    }
    for (const auto& l : t.logical_indexes) {
        // The logical entry supplies the name and the primary or foreign role; the key columns and
        // the unique, ignore-nulls and required flags come from the real index, which is why both
        // are needed for one line.
        const jet::RealIndex& r = t.real_indexes[l.real_index];
        std::printf("index %s: real %u, (", l.name.c_str(), l.real_index);
        for (std::size_t i = 0; i < r.columns.size(); ++i) {
            // Looks the column up by its number, not by its position in t.columns. A number that
            // no column has gives a null pointer and prints as "?".
            const jet::Column* c = t.column_by_number(r.columns[i].column_number);
            std::printf("%s%s%s", i ? ", " : "", c ? c->name.c_str() : "?", r.columns[i].ascending ? "" : " DESC");
        }
        std::printf(")%s%s%s%s%s\n", l.primary_key() ? " primary" : "", l.foreign_key() ? " foreign" : "",
                    r.unique() ? " unique" : "", r.ignore_nulls() ? " ignore-nulls" : "",
                    (r.flags & jet::index_flags::kRequired) ? " required" : "");
    }
}

// Writes a header line of bare column names, then one line per row. Output gathers in one string
// and goes out in blocks. An error in a row is not caught here: it ends the export and reaches
// main, which exits with 2.
void Export(const jet::Database& db, const jet::TableDef& t) {
    std::string out;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        if (i) out += ',';
        out += t.columns[i].name;
    }
    out += '\n';
    // Kept from row to row, so a row allocates nothing once the buffers have grown.
    std::vector<jet::RowField> fields;
    std::vector<jet::Value> values;
    // Rows before a damaged one are still printed, as they are when nothing is held back.
    struct FlushFirst {
        std::string& out;
        // Also the normal way out for the last rows, as nothing else writes what stays below
        // kFlushAt. The object is declared after `out`, so it is destroyed first and the string it
        // refers to is still alive.
        ~FlushFirst() { Write(out); }
    } flush{out};
    db.ForEachRow(t, [&](const jet::RowRef& r) {
        // Decodes the whole row before any of it is appended, so a row that fails here leaves no
        // partial line in the output.
        db.DecodeRow(t, r, fields, values);
        // values[i] belongs to t.columns[i]; the column's type decides how the value is printed.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) out += ',';
            jetdump::AppendCsvField(out, t.columns[i], values[i]);
        }
        out += '\n';
        if (out.size() >= kFlushAt) {
            Write(out);
            out.clear();
        }
    });
}

// One value's digest, as `rows` prints it.
std::string ValueDigest(const jet::Value& v) {
    // A dash cannot be mistaken for a digest, which is made of 16 hex digits.
    if (v.null()) return "-";
    jet::Digest d;
    // With the kind included, values of different kinds get different input even when their other
    // members are the same.
    d.add_u64(std::uint64_t(v.kind));
    d.add_u64(std::uint64_t(v.integer));
    std::uint64_t real = 0;
    // Takes the bits of the number and not its value, so 0.0 and -0.0 count as different.
    std::memcpy(&real, &v.real, sizeof real);
    d.add_u64(real);
    // The lengths mark where the text ends and the bytes begin. Without them, text "ab" with no
    // bytes and text "a" with the byte "b" would feed the digest the same input.
    d.add_u64(v.text.size());
    d.add(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size());
    d.add_u64(v.bytes.size());
    d.add(v.bytes);
    // Room for 16 hex digits and the closing NUL.
    char buf[17];
    // Folds two words of the digest into one by XOR; the leading zeros keep the width at 16.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(d.value()[0] ^ d.value()[1]));
    return buf;
}

// Returns false when a row or a table could not be read: a row's line "! PAGE:ROW ERROR" takes its
// place, a table's "! ERROR" follows the rows read before, and the other tables are still listed.
bool Rows(const jet::Database& db, bool system) {
    // Shared by all tables and rows, so their storage can be used again.
    std::vector<jet::RowField> fields;
    std::vector<jet::Value> values;
    bool whole = true;
    for (const jet::CatalogObject* o : db.tables(system)) {
        // The object's Id is printed as the page because it is also what table_at takes to find
        // the definition.
        std::string out = "table " + o->name + " " + std::to_string(o->id) + "\n";
        // Stands inside the loop, so damage ends only the current table, and its "!" line comes
        // below the heading already in `out`.
        try {
            const jet::TableDef& t = db.table_at(o->id);
            // The catalog table is recognised by its page, whatever name its entry has, so that
            // HoldsObjectId is asked about it under the fixed name.
            const std::string known_as = t.page == jet::kCatalogPage ? "MSysObjects" : o->name;
            db.ForEachRow(t, [&](const jet::RowRef& r) {
                const std::string address = std::to_string(r.address.page) + ":" + std::to_string(r.address.row);
                try {
                    // Nothing of the row is in `out` yet, so the row ends up with either a full
                    // line or a "!" line, not a mix of both.
                    db.DecodeRow(t, r, fields, values);
                } catch (const jet::Error& e) {
                    // One row that cannot be read: the scan goes on with the next.
                    if (e.code() != jet::ErrorCode::kCorrupt) throw;
                    // Only damage is noted this way. Other errors pass through this handler and
                    // the outer one to main, which ends the run.
                    out += "! " + address + " " + e.what() + "\n";
                    whole = false;
                    return;
                }
                // The first address is the row's header slot, the second the place of its bytes.
                // They differ for a row reached through an overflow pointer, as in "12:3 40:0".
                out += address + " " + std::to_string(r.location.page) + ":" + std::to_string(r.location.row) + "\t";
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (i) out += ' ';
                    if (jet::HoldsObjectId(known_as, t.columns[i])) out += '*';
                    out += ValueDigest(values[i]);
                }
                out += '\n';
                if (out.size() >= kFlushAt) {
                    Write(out);
                    out.clear();
                }
            });
        } catch (const jet::Error& e) {
            if (e.code() != jet::ErrorCode::kCorrupt) throw;
            out += std::string("! ") + e.what() + "\n";
            whole = false;
        }
        // Writes what is left below kFlushAt; for a table without rows that is the heading alone.
        Write(out);
    }
    return whole;
}

}  // namespace

// Options are recognised anywhere, and the other arguments are collected in order: the command,
// the database, then the table. An option it does not know lands among them too, so the count or
// the command name has to rule it out. Damage, other errors and a failed write end with status 2.
int main(int argc, char** argv) {
#ifdef _WIN32
    // The CSV carries raw bytes (OLE data, line breaks inside values): no CR insertion.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<std::string> args;
    std::string password;
    bool system = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--password") {
            // Moves on to the value and checks that there is one in the same step.
            if (++i >= argc) return Usage();
            password = argv[i];
        } else if (a.rfind("--password=", 0) == 0) {
            // 11 is the length of "--password=".
            password = a.substr(11);
        } else if (a == "--system") {
            system = true;
        } else {
            args.push_back(a);
        }
    }
    // Has to come before args[0] is read.
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    const bool table_cmd = cmd == "schema" || cmd == "export";
    const bool file_cmd = cmd == "tables" || cmd == "rows";
    // Requires the exact count: "tables DB" and "rows DB" make two arguments, "schema DB TABLE"
    // and "export DB TABLE" three. An unknown command sets neither flag and so fails both halves.
    if (!(file_cmd && args.size() == 2) && !(table_cmd && args.size() == 3)) return Usage();
    // With schema or export, --system is refused, not silently ignored.
    if (system && !file_cmd) return Usage();
    try {
        const auto db = jet::Database::Open(args[1], password);
        if (cmd == "tables") {
            for (const auto* o : db->tables(system)) std::printf("%s\n", o->name.c_str());
        } else if (cmd == "rows") {
            if (!Rows(*db, system)) {
                // Pushes the rows out before the message, so that the two come in order when
                // stdout and stderr go to the same place.
                std::fflush(stdout);
                std::fprintf(stderr, "jetdump: %s: some rows or tables could not be read\n", args[1].c_str());
                return 2;
            }
        } else {
            const jet::TableDef& t = db->table(args[2]);
            if (cmd == "schema")
                PrintSchema(t);
            else
                Export(*db, t);
        }
        // Output is buffered, so a full disk may show only at this flush; without the check the
        // run could report success for a truncated file. Throwing puts it on the same path as the
        // other errors, with status 2.
        if (std::fflush(stdout) != 0) throw jet::Error(jet::ErrorCode::kIo, "cannot write the output");
    } catch (const jet::Error& e) {
        // What was printed before the error goes out first, ahead of the message.
        std::fflush(stdout);
        std::fprintf(stderr, "jetdump: %s: %s\n", args[1].c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "jetdump: %s: %s\n", args[1].c_str(), e.what());
        return 2;
    }
    return 0;
}
