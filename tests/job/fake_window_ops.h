#pragma once
// A recording stand-in for the main window: keeps what a real window would show (status,
// buttons, columns, rows) and the log of every call, and answers questions from a script.

#include "job/window_ops.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeWindowOps : public WindowOps {
public:
    void ShowStatus() override;
    void SetStatusText(const std::string& text) override;
    void SetButtonState(ButtonState state) override;
    void SetListLayout(ListLayout layout) override;
    void RemoveAllRows() override;
    void InsertRow(int index, const std::string& text) override;
    void SetCell(int row, int column, const std::string& text) override;
    using WindowOps::SetCell;
    void SetRowDetails(int row, const std::string& text) override;
    void SetRowChecked(int row, bool checked) override;
    void Tell(const std::string& text, TellIcon icon = TellIcon::None) override;
    bool Ask(const std::string& text, bool defaultYes = true) override;

    // Answers for the coming questions, in order; a question beyond them is answered No.
    void QueueAnswers(std::initializer_list<bool> answers);

    // What the window would show now. Safe to read while a worker calls in.
    struct View {
        bool statusVisible = false;
        std::string status;
        bool buttonStateSet = false;
        ButtonState buttons = ButtonState::Idle;
        bool layoutSet = false;
        ListLayout layout = ListLayout::Scan;
        std::vector<std::vector<std::string>> rows;  // each row sized to the layout's columns
        std::map<int, std::string> details;          // by row index, as last set
        std::map<int, bool> checked;                 // by row index, as last set
        std::vector<std::string> told;               // texts of Tell, in order
        std::vector<std::string> asked;              // texts of Ask, in order
        std::vector<bool> askedDefaultYes;           // whether each question's default was Yes
        std::vector<std::string> calls;              // every call, as "Name(args)"
    };
    View Snapshot() const;

private:
    size_t ColumnCount() const;

    mutable std::mutex m_mutex;
    View m_view;
    std::deque<bool> m_answers;
};
