/*
 * Turns the list's cell texts into sort keys and into text for showing or copying. For a sort,
 * ColumnSortKind picks the kind from the layout and column, MakeSortKey reads each cell once by
 * that kind, and CompareSortKeys then works on the keys alone. The two text builders take their
 * headings and column order from LayoutColumns.
 */
#include "app/list_rules.h"

#include <windows.h>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number a cell starts with ("2744 KB", "35.20 %", "12"); false when it starts with none.
bool LeadingNumber(const std::string& text, double& value) {
    // Leading blanks are skipped, but a sign is not a digit, so "-5" counts as no number. On
    // false, value is left as it was.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos || !IsDigit(text[i])) return false;
    value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    // A point counts only with a digit after it: "12." stays 12. For "35.20 %" the loop adds 2 *
    // 0.1 and then 0 * 0.01 to 35.
    if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
        double scale = 1;
        for (++i; i < text.size() && IsDigit(text[i]); ++i) value += (text[i] - '0') * (scale /= 10);
    }
    return true;
}

std::string CellForLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}
}  // namespace

SortKind ColumnSortKind(ListLayout layout, int column) {
    if (layout == ListLayout::Scan) {
        switch (static_cast<ScanColumn>(column)) {
            case ScanColumn::Number:
            case ScanColumn::Size:
                return SortKind::Number;
            default:
                return SortKind::Text;
        }
    }
    switch (static_cast<CompactColumn>(column)) {
        case CompactColumn::Number:
        case CompactColumn::SizeBefore:
        case CompactColumn::SizeAfter:
        case CompactColumn::Ratio:
            return SortKind::Number;
        default:
            return SortKind::Text;
    }
}

SortKey MakeSortKey(SortKind kind, const std::string& text) {
    SortKey key;
    // A text column never tries the number, so a path such as "2024\a.mdb" still sorts as text.
    key.isNumber = kind == SortKind::Number && LeadingNumber(text, key.number);
    if (!key.isNumber) key.text = text;
    return key;
}

int CompareSortKeys(const SortKey& a, const SortKey& b) {
    // Numbers come before texts here; a caller that negates the result for descending order gets
    // the texts first.
    if (a.isNumber != b.isNumber) return a.isNumber ? -1 : 1;
    if (a.isNumber) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    // As the user's locale orders texts (CompareString gives 1, 2 or 3).
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.text.data(), static_cast<int>(a.text.size()),
                          b.text.data(), static_cast<int>(b.text.size())) -
           CSTR_EQUAL;
}

std::string RowDetailsFromCells(ListLayout layout, const RowCells& cells) {
    std::string text;
    size_t column = 0;
    for (const ListColumn& heading : LayoutColumns(layout)) {
        if (!text.empty()) text += "\r\n";
        text += std::string(heading.heading) + "：" + (column < cells.size() ? cells[column] : std::string());
        ++column;
    }
    return text;
}

std::string RowsAsTabText(ListLayout layout, const std::vector<RowCells>& rows) {
    std::string text;
    const auto columns = LayoutColumns(layout);
    for (size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + std::string(columns[c].heading);
    text += "\r\n";
    for (const RowCells& row : rows) {
        // Runs over the headings, not the cells: a short row is padded with empty cells and extra
        // cells are dropped, so the columns stay aligned.
        for (size_t c = 0; c < columns.size(); ++c)
            text += (c ? "\t" : "") + CellForLine(c < row.size() ? row[c] : std::string());
        text += "\r\n";
    }
    return text;
}
