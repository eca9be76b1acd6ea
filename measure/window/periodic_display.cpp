// The timer's work: the status refresh and, in run state 40, all channels once per interval.
#include "common/lenient_text.h"
#include "common/text_file.h"
#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_texts.h"

#include <algorithm>
#include <cstdio>

void MeasureDlg::on_timer(int timer) {
    if (!all_channels_stamp_taken) {
        all_channels_stamp.set_now(false);
        all_channels_stamp_taken = true;
    }
    if (timer != status_timer_id) {
        return;
    }
    refresh_status();
    const double interval = read_number_after_blanks(interval_text) * 1e-6;
    if (session_.get_run_state() == run_get_all_channels && all_channels_stamp.seconds_since() >= interval) {
        all_channels_stamp.set_now(false);
        const std::string text = session_.read_all_channels();
        session_.log_message(text, log_level::important, log_target::list, true);
        if (session_.raw_data_mode() > raw_data_suspicious) {
            // Text mode turns the final "\n" into "\r\n".
            std::string line =
                all_channels_stamp.format("%Y%m%d ", 1) + all_channels_stamp.time_of_day_text() + "|" + text + "\n";
            std::replace(line.begin(), line.end(), '|', '\t');
            std::string error_text;
            write_text_file(raw_data_filename, line, error_text, true, 0, 1000); // a failure is ignored
        }
    }
}

// Refused while a stream runs: the readings would share the unit with the
// measurement thread, and the stream's state and seconds would be hidden
// behind "get all every second" until Stop.
void MeasureDlg::get_all_channels() {
    if (get_run_state() == run_streaming || session_.workers_running()) {
        window.message_box("All channels cannot be read while a stream runs. Stop the stream first.",
                           window_text::caption, BoxKind::ok_information);
        return;
    }
    exchange_fields_from_window();
    session_.set_run_state(run_get_all_channels);
    refresh_status();
}
