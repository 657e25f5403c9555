#pragma once
// The rules of the main window's list that are not about its controls: the order a column
// sorts in, the details a row shows when it has none of its own, and the text Ctrl+C copies.

#include "job/window_ops.h"

#include <string>
#include <vector>

// How a column's texts compare when the list is sorted by it: numbers by their value (sizes by
// their KB number, ratios by their percentage), everything else as text.
enum class SortKind { Number, Text };
SortKind ColumnSortKind(ListLayout layout, int column);

// A cell's text made ready to compare.
struct SortKey {
    bool isNumber = false;  // a number column's cell that holds none sorts after those that do
    double number = 0;
    std::string text;
};
SortKey MakeSortKey(SortKind kind, const std::string& text);
// Below, equal or above zero, as a comes before, with or after b in ascending order.
int CompareSortKeys(const SortKey& a, const SortKey& b);

using RowCells = std::vector<std::string>;

// A row's details when its job gave none: each column's heading and text, a line each.
std::string RowDetailsFromCells(ListLayout layout, const RowCells& cells);

// Rows as TAB-separated text: the headings line, then a line per row, each line ended by CR LF.
// A TAB, CR or LF inside a cell becomes a blank.
std::string RowsAsTabText(ListLayout layout, const std::vector<RowCells>& rows);
