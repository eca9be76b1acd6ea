#pragma once
// The main window's layout (number 102): every control with its number,
// kind, text and place in dialog units (x, y, width, height), in the order
// of the layout. The window builds its widgets from this table.

#include <string>
#include <vector>

enum class ControlKind {
    label,       // left-aligned static text
    label_right, // right-aligned static text
    edit,        // one-line edit
    edit_right,  // right-aligned
    edit_digits, // accepts digits only when typed
    edit_right_digits,
    combo,        // editable combo box
    combo_sorted, // editable, sorted (the items are already in order)
    check,        // check box that toggles itself
    group,        // group box frame with a title
    list,         // the message list
    button,
    default_button, // the button Enter presses
};

struct ControlSpec {
    int id = 0; // 0 for controls without a number (the group box)
    ControlKind kind = ControlKind::label;
    std::string text; // UTF-8
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Size of the layout in dialog units.
constexpr int main_layout_width = 454;
constexpr int main_layout_height = 282;

const std::vector<ControlSpec>& main_window_layout();
// The spec of control `id`, or null.
const ControlSpec* find_control_spec(int id);
