/*
 * Holds the main window's layout as one table of ControlSpec rows in dialog units. build_layout
 * writes it in three stretches: the status rows and captions, the rows computed for ten channels
 * and ten results, then the settings, message list and buttons, so the rows keep the layout's
 * order. main_window_layout builds the table on first use and hands out the same one afterwards;
 * find_control_spec searches it by number.
 */
#include "measure/window/qt/dialog_layout.h"

#include "measure/acquisition/drdaq_device.h"
#include "measure/window/control_ids.h"

#include <string>

namespace {

// Only what differs between channels is kept here; the shared row and sizes are given in
// build_layout. edit_y is listed because channel 4 has its edit at 70 where the others have 71.
struct ChannelPlace {
    int check_x, check_width, edit_x, edit_y;
};
// Channels 1..10: check box at y 61 (height 10), threshold edit (26 x 12).
constexpr ChannelPlace channel_places[10] = {
    {117, 27, 117, 71}, {145, 27, 145, 71}, {174, 27, 173, 71}, {203, 31, 202, 70}, {237, 23, 237, 71},
    {262, 27, 263, 71}, {291, 26, 291, 71}, {320, 22, 318, 71}, {344, 52, 343, 71}, {399, 48, 399, 71},
};

std::vector<ControlSpec> build_layout() {
    using K = ControlKind;
    std::vector<ControlSpec> layout = {
        // Status area.
        {1000, K::label_right, "DrDAQ Status", 7, 7, 69, 12},
        {1001, K::edit_right, "", 79, 7, 43, 12},
        {1002, K::edit, "", 123, 7, 324, 12},
        {1006, K::label_right, "Measurement Status", 7, 20, 69, 12},
        {1008, K::edit_right, "", 79, 20, 43, 12},
        {1009, K::edit, "", 123, 20, 324, 12},
        {1010, K::label_right, "Measurement Thread", 7, 35, 69, 12},
        {1011, K::edit_right, "", 79, 35, 43, 12},
        {1017, K::edit_right, "", 124, 34, 64, 12},
        {1012, K::edit, "", 192, 34, 255, 12},
        {1013, K::label_right, "Analysis Thread", 7, 47, 69, 12},
        {1014, K::edit_right, "", 79, 47, 43, 12},
        {1015, K::edit, "", 123, 47, 324, 12},
        // Channels.
        {1031, K::label, "Sensors:", 7, 60, 108, 10},
        {37800, K::label, "Diff of 2 meas. to report jump:", 7, 73, 108, 10},
    };
    // Channel numbers start at 1 and the table at 0, so channel 4 takes channel_places[3] and gets
    // the numbers sensor_check + 4 and jump_threshold + 4.
    for (int n = 1; n <= 10; ++n) {
        const ChannelPlace& place = channel_places[n - 1];
        layout.push_back(
            {control_id::sensor_check + n, K::check, sensor_name(n), place.check_x, 61, place.check_width, 10});
        layout.push_back({control_id::jump_threshold + n, K::edit_digits, "", place.edit_x, place.edit_y, 26, 12});
    }
    // Result rows.
    for (int k = 0; k < 10; ++k) {
        // Rows count from 0 here, 12 units apart. The edit starts 2 units above its label so that
        // both centre on one line: row 9 has its label at 196 and its edit at 194, which ends at
        // 206, above the message list at 212.
        layout.push_back(
            {control_id::result_label + k, K::label, "Result " + std::to_string(k), 7, 88 + 12 * k, 107, 8});
        layout.push_back({control_id::result_value + k, K::edit_digits, "", 117, 86 + 12 * k, 64, 12});
    }
    // In these texts \xC2\xB5 is the micro sign in UTF-8. The escape ends before the s only
    // because s is no hex digit; a letter from a to f there would be read as part of it.
    const std::vector<ControlSpec> settings = {
        {1020, K::label_right, "Interval for requesting data [msec]", 208, 89, 122, 8},
        {1033, K::combo, "", 332, 87, 113, 54},
        {1018, K::label_right, "Interval between 2 measurements [\xC2\xB5s]", 208, 102, 122, 8},
        {1032, K::combo, "", 332, 100, 113, 54},
        {1030, K::label_right, "Write raw data to file", 265, 115, 65, 8},
        {1029, K::combo_sorted, "", 332, 113, 113, 54},
        {1027, K::label_right, "Raw Data Filename", 265, 128, 65, 8},
        {1024, K::edit, "", 332, 126, 113, 12},
        {1025, K::label_right, "Debug Filename", 265, 141, 65, 8},
        {1019, K::edit, "", 332, 139, 113, 12},
        {1023, K::label_right, "Debug Level File", 265, 154, 65, 8},
        {1022, K::combo_sorted, "", 333, 152, 113, 54},
        {1021, K::label_right, "Debug Level Screen", 265, 167, 65, 8},
        {1028, K::combo_sorted, "", 333, 165, 113, 54},
        {control_id::reconnect, K::check, "Reconnect an unplugged unit", 265, 178, 180, 9},
        {0, K::group, "For testing single channel only", 260, 188, 187, 24},
        {1034, K::label_right, "Duration [sec] ", 265, 200, 47, 8},
        {1003, K::edit_right_digits, "", 315, 198, 33, 12},
        {1026, K::label_right, "Max. Delay [\xC2\xB5s] ", 348, 200, 52, 8},
        {1005, K::edit_right_digits, "", 404, 198, 43, 12},
        {1016, K::list, "", 7, 212, 440, 46},
        // Buttons, 14 high at y 261.
        {4, K::button, "Start &Stream", 7, 261, 45, 14},
        {7, K::button, "Get all channels", 54, 261, 71, 14},
        {3, K::button, "Test single channel", 127, 261, 80, 14},
        {5, K::button, "St&op Measuring", 224, 261, 53, 14},
        {6, K::button, "&Delete messages", 280, 261, 60, 14},
        {57670, K::button, "&? (help not avail)", 342, 261, 53, 14},
        {1, K::default_button, "OK", 397, 261, 50, 14},
    };
    layout.insert(layout.end(), settings.begin(), settings.end());
    return layout;
}

} // namespace

const std::vector<ControlSpec>& main_window_layout() {
    // A function-local static is built once, even if several threads make the first call, and
    // being const it never grows, so pointers to its rows hold until the program ends.
    static const std::vector<ControlSpec> layout = build_layout();
    return layout;
}

const ControlSpec* find_control_spec(int id) {
    for (const ControlSpec& spec : main_window_layout()) {
        // Number 0 marks controls without a number, so asking for it gives null and not the group
        // box.
        if (spec.id == id && id != 0) return &spec;
    }
    return nullptr;
}
