/*
 * Carries traffic both ways between the window's numbered controls and the session. A button
 * arrives in on_command() and becomes a session operation; a stream start first copies the edit
 * fields into members and then gathers them, the check boxes and the session's settings into one
 * StreamRequest. Reports come back through the SessionEvents overrides, which turn a status box or
 * a result row into a control number and pass it to the WindowPort. Texts from the workers take a
 * round trip: hand_over() posts them to the window, and on_hand_over() gives them to the session
 * again.
 */
#include "measure/window/measure_dlg.h"

#include "measure/window/control_ids.h"
#include "measure/window/single_channel_test.h"
#include "measure/window/window_texts.h"

namespace {
// The status box of each status event.
int status_control(StatusBox box) {
    // There is no default label, so a compiler that checks enum switches can point out a box added
    // without a control. The 0 below is reached only by a value outside the listed boxes.
    switch (box) {
    case StatusBox::device_status_code:
        return control_id::device_status_code;
    case StatusBox::device_message:
        return control_id::device_message;
    case StatusBox::run_state_number:
        return control_id::run_state_number;
    case StatusBox::run_state_text:
        return control_id::run_state_text;
    case StatusBox::measurement_points:
        return control_id::measurement_points;
    case StatusBox::measurement_text:
        return control_id::measurement_text;
    case StatusBox::analysis_points:
        return control_id::analysis_points;
    case StatusBox::analysis_text:
        return control_id::analysis_text;
    case StatusBox::stream_seconds:
        return control_id::stream_seconds;
    }
    return 0;
}
} // namespace

// The session receives *this as its event sink during construction. That works because session_ is
// declared last: the window reference and the fields are ready before it.
MeasureDlg::MeasureDlg(WindowPort& window_port, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds)
    : window(window_port), session_(*this, std::move(driver), ready_wait_seconds) {}

// Shutting down in the destructor's body keeps the overrides and fields usable for events that
// still arrive while the session ends.
MeasureDlg::~MeasureDlg() {
    shutdown();
}

void MeasureDlg::shutdown() {
    session_.shutdown([this] { window.process_events(10); });
}

void MeasureDlg::on_destroy() {
    // The timer goes first because shutdown() processes window events, among which a tick could
    // still call on_timer(). A timer_id of 0 means no timer, so a second call skips this.
    if (timer_id != 0) {
        window.stop_timer(status_timer_id);
        timer_id = 0;
    }
    shutdown();
}

void MeasureDlg::on_command(int command) {
    switch (command) {
    case command_id::ok:
        on_ok();
        break;
    case command_id::start_stream:
        start_stream();
        break;
    case command_id::stop_measuring:
        stop_measuring();
        break;
    case command_id::delete_messages:
        session_.clear_list();
        break;
    case command_id::get_all_channels:
        get_all_channels();
        break;
    case command_id::test_single_channel:
        test_single_channel(*this, test_series);
        break;
    case command_id::help:
        window.message_box(window_text::no_help, window_text::caption, BoxKind::ok_information);
        break;
    default:
        break;
    }
}

void MeasureDlg::on_hand_over(int level, std::string text, bool scroll) {
    session_.receive_hand_over(level, std::move(text), scroll);
}

void MeasureDlg::on_close_window() {
    on_ok();
}

void MeasureDlg::start_stream() {
    // Refused before the exchange, so that a refused start asks nothing of the fields.
    if (session_.refuse_start_while_running()) {
        return;
    }
    // The exchange has to come before the request: request_from_controls() takes the interval text
    // and both file names from the members, which would otherwise hold the previous exchange's
    // texts.
    exchange_fields_from_window();
    session_.start(request_from_controls());
}

void MeasureDlg::exchange_fields_from_window() {
    exchange_fields(false);
    session_.set_debug_filename(debug_filename);
}

ChannelThresholds MeasureDlg::thresholds_from_controls() {
    // Indexed by channel number, so slot 0 keeps its initial value; channel 3 reads control
    // jump_threshold + 3 into slot 3.
    ChannelThresholds thresholds{};
    for (int channel = 1; channel <= max_stream_channels; ++channel) {
        thresholds[static_cast<std::size_t>(channel)] = window.get_integer(control_id::jump_threshold + channel);
    }
    return thresholds;
}

// Draws on three sources: check boxes and thresholds come straight from the controls, the interval
// and file names from the last field exchange, and the remaining settings from the session.
StreamRequest MeasureDlg::request_from_controls() {
    StreamRequest request;
    for (int channel = 1; channel <= max_stream_channels; ++channel) {
        request.channels[static_cast<std::size_t>(channel)] = window.get_check(control_id::sensor_check + channel);
    }
    request.interval_us = read_interval(interval_text);
    request.jump_thresholds = thresholds_from_controls();
    request.raw_data_mode = session_.raw_data_mode();
    request.raw_data_filename = raw_data_filename;
    request.raw_data_rotate = session_.configuration().raw_data_rotate; // no control of its own
    request.debug_level_file = session_.log().debug_level_file.load();
    request.debug_level_screen = session_.log().debug_level_screen.load();
    request.debug_filename = debug_filename;
    request.request_interval_ms = session_.request_interval_ms();
    request.reconnect = window.get_check(control_id::reconnect);
    return request;
}

// --- SessionEvents: the controls of the window ---

void MeasureDlg::status_text(StatusBox box, std::string_view text) {
    window.set_text(status_control(box), text);
}

void MeasureDlg::status_code(StatusBox box, int value) {
    window.set_integer(status_control(box), value);
}

void MeasureDlg::result_label(int row, std::string_view text) {
    window.set_text(control_id::result_label + row, text);
}

void MeasureDlg::result_value(int row, std::string_view text) {
    window.set_text(control_id::result_value + row, text);
}

void MeasureDlg::list_add(std::string_view line) {
    window.list_add(line);
}

void MeasureDlg::list_clear() {
    window.list_clear();
}

void MeasureDlg::list_set_top(int index) {
    window.list_set_top(index);
}

// Only posts, since a worker thread may be calling; the text is moved along and reaches the
// session on the window thread.
void MeasureDlg::hand_over(int level, std::string text) {
    window.hand_over(hand_over_message, level, std::move(text));
}

int MeasureDlg::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    return window.message_box(text, caption, kind);
}
