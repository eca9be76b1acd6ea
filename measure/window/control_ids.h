#pragma once
// Numbers of the main window's controls, commands, timer and window messages.
// Only the window layer names controls by number: MeasureDlg maps the
// session's typed events onto them, and the window realisations map them
// onto their widgets.

namespace control_id {
// Status area.
constexpr int device_status_code = 1001; // driver status in hexadecimal
constexpr int device_message = 1002;     // text of the last device operation
constexpr int run_state_number = 1008;
constexpr int run_state_text = 1009;
constexpr int measurement_points = 1011; // values fetched
constexpr int measurement_text = 1012;   // measurement thread text
constexpr int analysis_points = 1014;    // values worked up
constexpr int analysis_text = 1015;      // analysis thread text
constexpr int message_list = 1016;
constexpr int stream_seconds = 1017; // seconds since the stream started

// Fields exchanged with MeasureDlg.
constexpr int test_duration = 1003;
constexpr int test_max_delay = 1005;
constexpr int debug_filename = 1019;
constexpr int raw_data_filename = 1024;

// Setting combos.
constexpr int debug_level_file = 1022;
constexpr int debug_level_screen = 1028;
constexpr int raw_data_mode = 1029;
constexpr int interval = 1032; // its text is the interval text
constexpr int request_interval = 1033;
// Check box: an unplugged unit is closed and opened again, the stream goes on.
constexpr int reconnect = 1035;

// Channel n (1..10): check box sensor_check + n, threshold edit jump_threshold + n.
constexpr int sensor_check = 37600;
constexpr int jump_threshold = 37700;
// Result row k (0..9): label result_label + k, edit result_value + k.
constexpr int result_label = 38900;
constexpr int result_value = 37900;
} // namespace control_id

namespace command_id {
constexpr int ok = 1;
constexpr int test_single_channel = 3;
constexpr int start_stream = 4;
constexpr int stop_measuring = 5;
constexpr int delete_messages = 6;
constexpr int get_all_channels = 7;
constexpr int about = 16; // system menu entry
constexpr int help = 57670;
} // namespace command_id

// The 100 ms timer and the worker-to-window hand-over message.
constexpr int status_timer_id = 25001;
constexpr int status_timer_period_ms = 100;
constexpr int hand_over_message = 25101;
constexpr int hand_over_scroll_message = 25102;
