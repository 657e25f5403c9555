#pragma once
// The recording main window of the app tests, with a hook inside InsertRow (to stop a walk at
// a chosen database, or to hold the worker there) and views of what the scan left in it.

#include "fake_window_ops.h"

#include <functional>
#include <string>
#include <vector>

class ScanTestWindow : public FakeWindowOps {
public:
    void InsertRow(int index, const std::string& text) override {
        FakeWindowOps::InsertRow(index, text);
        if (onInsertRow) onInsertRow(index);
    }
    std::function<void(int row)> onInsertRow;

    // The calls that shape the window, without status texts and row contents.
    std::vector<std::string> JobCalls() const {
        std::vector<std::string> calls;
        for (const std::string& call : Snapshot().calls)
            if (!call.starts_with("SetStatusText(") && !call.starts_with("SetCell(") && !call.starts_with("InsertRow("))
                calls.push_back(call);
        return calls;
    }
    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> texts;
        for (const std::string& call : Snapshot().calls)
            if (call.starts_with("SetStatusText(")) texts.push_back(call.substr(14, call.size() - 15));
        return texts;
    }
    std::vector<std::vector<std::string>> Rows() const { return Snapshot().rows; }
    std::vector<std::string> RowPaths() const {
        std::vector<std::string> paths;
        for (const auto& row : Snapshot().rows) paths.push_back(row.size() > 4 ? row[4] : "");
        return paths;
    }
};
