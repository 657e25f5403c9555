#pragma once
// What the scan and compaction jobs do to the main window, from their own threads. The main
// window implements it with its real controls; tests use a recording fake.

#include <span>
#include <string>

enum class ListLayout { Scan, Compact };
enum class ButtonState { Idle, Scanning, Compacting };
enum class TellIcon { None, Information };
enum class ColumnAlign { Left, Right };

// The list view's columns of a layout, in order.
struct ListColumn {
    const char* heading;
    ColumnAlign align;
    int width;  // pixels
};
std::span<const ListColumn> LayoutColumns(ListLayout layout);

// The columns of each layout by name, in the order LayoutColumns gives them.
enum class ScanColumn { Number, FileName, Size, LastWrite, Path };
enum class CompactColumn { Number, FileName, SizeBefore, SizeAfter, Ratio, Result, Path };
inline constexpr int kScanColumnCount = 5;
inline constexpr int kCompactColumnCount = 7;

class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual void ShowStatus() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetButtonState(ButtonState state) = 0;
    // Removes every column, then inserts the layout's columns in order.
    virtual void SetListLayout(ListLayout layout) = 0;
    virtual void RemoveAllRows() = 0;
    // Inserts a row at index with the text of column 0.
    virtual void InsertRow(int index, const std::string& text) = 0;
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    void SetCell(int row, ScanColumn column, const std::string& text) { SetCell(row, static_cast<int>(column), text); }
    void SetCell(int row, CompactColumn column, const std::string& text) {
        SetCell(row, static_cast<int>(column), text);
    }

    // What a row's details box shows: the whole reason, the database's and its backup's
    // paths, the sizes.
    virtual void SetRowDetails(int row, const std::string& text) = 0;
    // A row's check box: a checked database is compacted, an unchecked one is left out.
    virtual void SetRowChecked(int row, bool checked) = 0;

    // A refusal or error with an OK button.
    virtual void Tell(const std::string& text, TellIcon icon = TellIcon::None) = 0;
    // A question with Yes and No buttons; true for Yes. defaultYes picks the default button.
    virtual bool Ask(const std::string& text, bool defaultYes = true) = 0;
};
