#include "app/main_window_layout.h"

#include "app/resource.h"

namespace {
constexpr ButtonEnable kButtonStates[3][4] = {
    // idle
    {{IDC_SCAN, true}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, true}, {IDC_STOP_COMPACT, false}},
    // scanning
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, true}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, false}},
    // compacting
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, true}},
};
}  // namespace

std::span<const ButtonEnable, 4> ButtonStateTable(ButtonState state) { return kButtonStates[static_cast<int>(state)]; }

Point CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}
