// The timer's work: the status refresh and, in run state 40, all channels once per interval.
#include "measure/acquisition/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "common/text_file.h"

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
    const double interval = leading_number(interval_text) * 1e-6;
    if (get_run_state() == run_get_all_channels && all_channels_stamp.seconds_since() >= interval) {
        all_channels_stamp.set_now(false);
        const std::string text = read_all_channels();
        log_message(text, 1, log_target::list, true);
        if (raw_data_mode.load() > raw_data_suspicious) {
            // Text mode turns the final "\n" into "\r\n".
            std::string line = all_channels_stamp.format("%Y%m%d ", 1) + all_channels_stamp.time_of_day_text() + "|" +
                               text + "\n";
            std::replace(line.begin(), line.end(), '|', '\t');
            std::string error_text;
            write_text_file(raw_data_filename, line, error_text, true, 0, 1000);   // a failure is ignored
        }
    }
}

void MeasureDlg::get_all_channels() {
    exchange_fields_from_window();
    set_run_state(run_get_all_channels);
    refresh_status();
}

std::string MeasureDlg::read_all_channels() {
    std::string text;
    char piece[48];
    for (unsigned n = 1; n <= 10; ++n) {
        int16_t value = 0;
        if (device.get_single_value(static_cast<int>(n), value) == 0) {
            std::snprintf(piece, sizeof piece, "%u: %i   | ", n, value);
        } else {
            std::snprintf(piece, sizeof piece, "%u: ERROR   | ", n);
        }
        text += piece;
    }
    return text;
}
