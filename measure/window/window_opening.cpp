// The window's life cycle: the opening sequence and the close guard.
#include "common/exact_number.h"
#include "measure/config/threshold_field.h"
#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_texts.h"

#include <cstdio>
#include <string>

// Puts the defaults in place first and applies the configuration last, so that its values replace
// them. Neither a failed timer nor a failed configuration stops the opening: the result is true on
// every path.
bool MeasureDlg::on_open(const std::string& config_file_name) {
    session_.attach_front_end_thread();
    window.add_system_menu_entry(command_id::about, window_text::about_menu_entry);
    // The single-channel test reads these as seconds and microseconds: room for 100 readings, and
    // a limit of 25 ms for each.
    test_duration = 1.0;
    test_max_delay = 25000.0;
    session_.set_run_state(run_undefined);
    session_.clear_counters();
    interval_text = "100";
    debug_filename = "c:\\pico.log";
    raw_data_filename = "c:\\pico_rd.txt";
    // The controls of a group are numbered consecutively, so base plus channel number, 1 to 10,
    // finds the control.
    for (int channel = 1; channel <= 10; ++channel) {
        window.set_text(control_id::jump_threshold + channel, "99999");
    }
    exchange_fields(true);
    session_.set_debug_level_file(log_level::none);
    session_.set_debug_level_screen(log_level::important);
    session_.set_raw_data_mode(raw_data_none);
    window.select_item(control_id::request_interval, 6);
    apply_request_interval();
    // The selections are read back from the session, so the lists show what it really holds. This
    // relies on each item's index being equal to the numeric value of its level or mode.
    window.select_item(control_id::debug_level_file, session_.log().debug_level_file.load());
    window.select_item(control_id::debug_level_screen, session_.log().debug_level_screen.load());
    window.select_item(control_id::raw_data_mode, session_.raw_data_mode());
    session_.set_debug_filename(debug_filename);
    refresh_status();

    session_.open_device();
    refresh_status();
    session_.log_program_started();
    timer_id = window.start_timer(status_timer_id, status_timer_period_ms);
    // Zero means that no timer was started; this is logged and the window opens without it.
    if (timer_id == 0) {
        session_.log_message("Failed to set timer 100 millisec", log_level::important, log_target::file_and_list);
    }

    // The result is not needed here, as the user has already seen the error box.
    load_and_apply_configuration(config_file_name);
    return true;
}

// An empty name loads nothing and counts as success. The session's configuration is applied in
// every case, also after a failed load, so the window matches what the session then holds.
bool MeasureDlg::load_and_apply_configuration(const std::string& file_name) {
    bool loaded = true;
    if (!file_name.empty()) {
        std::string error_text;
        if (session_.load_configuration(file_name, error_text) != 0) {
            window.message_box(error_text, window_text::caption, BoxKind::ok_error);
            loaded = false;
        }
    }
    apply_configuration();
    return loaded;
}

// A configuration opened while the window is open starts from the same
// window as one named on the command line: the configuration's defaults,
// no sensor ticked, every threshold "99999", the program's caption.
bool MeasureDlg::open_configuration(const std::string& file_name) {
    if (get_run_state() == run_streaming || session_.workers_running()) {
        window.message_box("A configuration can only be opened while no stream runs. Stop the stream first.",
                           window_text::caption, BoxKind::ok_information);
        return false;
    }
    session_.reset_configuration();
    window.set_title(window_text::caption);
    for (int channel = 1; channel <= 10; ++channel) {
        window.set_text(control_id::jump_threshold + channel, "99999");
        window.set_check(control_id::sensor_check + channel, false);
    }
    if (!load_and_apply_configuration(file_name)) return false;
    session_.log_message("Configuration loaded from " + file_name, log_level::important, log_target::file_and_list);
    return true;
}

// Title, file names, ticked sensors with their thresholds and the interval.
void MeasureDlg::apply_configuration() {
    const Configuration& config = session_.configuration();
    if (session_.simulated_unit()) {
        window.set_title((config.title.empty() ? std::string(window_text::caption) : config.title) +
                         window_text::simulated_title_suffix);
    } else if (!config.title.empty()) {
        window.set_title(config.title);
    }
    if (!config.raw_data_filename.empty()) {
        raw_data_filename = config.raw_data_filename;
    }
    if (!config.log_filename.empty()) {
        debug_filename = config.log_filename;
    }
    for (std::size_t i = 0; i < config.channels.size() && i <= 10; ++i) {
        const ChannelEntry& entry = config.channels[i];
        if (i >= 1 && entry.is_measured()) {
            window.set_text(control_id::jump_threshold + static_cast<int>(i),
                            std::to_string(jump_threshold_field_value(entry.jump_threshold)));
            window.set_check(control_id::sensor_check + static_cast<int>(i), true);
        }
    }
    interval_text = exact_number_text(config.measurement_interval);
    exchange_fields(true);
    session_.set_debug_filename(debug_filename);
}

// Three run states keep the window open and return false; in any other state the window is told to
// end.
bool MeasureDlg::on_ok() {
    const int state = session_.get_run_state();
    if (state == run_single_measurements || state == run_streaming || state == run_get_all_channels) {
        window.message_box("Program cannot be finished, as measurement is running", window_text::caption_exe,
                           BoxKind::ok);
        return false;
    }
    window.end_window();
    return true;
}
