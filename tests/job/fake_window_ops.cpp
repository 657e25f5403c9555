#include "fake_window_ops.h"

#include <algorithm>

namespace {
const char* Name(ButtonState state) {
    switch (state) {
        case ButtonState::Idle:
            return "idle";
        case ButtonState::Scanning:
            return "scanning";
        case ButtonState::Compacting:
            return "compacting";
    }
    return "?";
}
}  // namespace

size_t FakeWindowOps::ColumnCount() const { return m_view.layoutSet ? LayoutColumns(m_view.layout).size() : 0; }

void FakeWindowOps::ShowStatus() {
    std::lock_guard lock(m_mutex);
    m_view.statusVisible = true;
    m_view.calls.push_back("ShowStatus()");
}

void FakeWindowOps::SetStatusText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_view.status = text;
    m_view.calls.push_back("SetStatusText(" + text + ")");
}

void FakeWindowOps::SetButtonState(ButtonState state) {
    std::lock_guard lock(m_mutex);
    m_view.buttonStateSet = true;
    m_view.buttons = state;
    m_view.calls.push_back(std::string("SetButtonState(") + Name(state) + ")");
}

void FakeWindowOps::SetListLayout(ListLayout layout) {
    std::lock_guard lock(m_mutex);
    m_view.layoutSet = true;
    m_view.layout = layout;
    // A real list view keeps its rows when the columns are rebuilt, with the text of column 0
    // only.
    for (auto& row : m_view.rows) {
        std::string first = row.empty() ? std::string() : row[0];
        row.assign(std::max<size_t>(ColumnCount(), 1), std::string());
        row[0] = first;
    }
    m_view.calls.push_back(layout == ListLayout::Scan ? "SetListLayout(scan)" : "SetListLayout(compact)");
}

void FakeWindowOps::RemoveAllRows() {
    std::lock_guard lock(m_mutex);
    m_view.rows.clear();
    m_view.details.clear();
    m_view.checked.clear();
    m_view.calls.push_back("RemoveAllRows()");
}

void FakeWindowOps::InsertRow(int index, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_view.calls.push_back("InsertRow(" + std::to_string(index) + "," + text + ")");
    // Like the list view: an index past the end appends.
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_view.rows.size());
    std::vector<std::string> row(std::max<size_t>(ColumnCount(), 1));
    row[0] = text;
    m_view.rows.insert(m_view.rows.begin() + static_cast<std::ptrdiff_t>(at), row);
}

void FakeWindowOps::SetCell(int row, int column, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_view.calls.push_back("SetCell(" + std::to_string(row) + "," + std::to_string(column) + "," + text + ")");
    // Like the list view: a cell that does not exist is not set.
    if (row < 0 || static_cast<size_t>(row) >= m_view.rows.size()) return;
    auto& cells = m_view.rows[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= cells.size()) return;
    cells[static_cast<size_t>(column)] = text;
}

void FakeWindowOps::SetRowDetails(int row, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_view.details[row] = text;
}

void FakeWindowOps::SetRowChecked(int row, bool checked) {
    std::lock_guard lock(m_mutex);
    m_view.checked[row] = checked;
}

void FakeWindowOps::Tell(const std::string& text, TellIcon icon) {
    std::lock_guard lock(m_mutex);
    m_view.told.push_back(text);
    m_view.calls.push_back(std::string(icon == TellIcon::Information ? "TellInfo(" : "Tell(") + text + ")");
}

bool FakeWindowOps::Ask(const std::string& text, bool defaultYes) {
    std::lock_guard lock(m_mutex);
    m_view.asked.push_back(text);
    m_view.askedDefaultYes.push_back(defaultYes);
    bool answer = false;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    m_view.calls.push_back("Ask(" + text + ")=" + (answer ? "yes" : "no"));
    return answer;
}

void FakeWindowOps::QueueAnswers(std::initializer_list<bool> answers) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers);
}

FakeWindowOps::View FakeWindowOps::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_view;
}
