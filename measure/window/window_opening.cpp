// The window's life cycle: the opening sequence, the status refresh and the close guard.
#include "measure/acquisition/control_ids.h"
#include "measure/config/configuration_warnings.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_texts.h"

#include <cstdio>

bool MeasureDlg::on_open(const std::string& config_file_name) {
    log.attach_window(&window);
    window.add_system_menu_entry(command_id::about, window_text::about_menu_entry);
    test_duration = 1.0;
    test_max_delay = 25000.0;
    set_run_state(run_undefined);
    clear_counters();
    interval_text = "100";
    debug_filename = "c:\\pico.log";
    raw_data_filename = "c:\\pico_rd.txt";
    for (int channel = 1; channel <= 10; ++channel) {
        window.set_text(control_id::jump_threshold + channel, "99999");
    }
    exchange_fields(true);
    log.set_debug_level_file(0);
    log.set_debug_level_screen(1);
    raw_data_mode = raw_data_none;
    window.select_item(control_id::request_interval, 6);
    apply_request_interval();
    window.select_item(control_id::debug_level_file, log.debug_level_file.load());
    window.select_item(control_id::debug_level_screen, log.debug_level_screen.load());
    window.select_item(control_id::raw_data_mode, raw_data_mode.load());
    log.set_debug_filename(debug_filename);
    refresh_status();

    if (device.open_unit() == 0) {
        set_run_state(run_device_opened);
    }
    refresh_status();
    log_message("Program started", 1, log_target::file_and_list);
    timer_id = window.start_timer(status_timer_id, status_timer_period_ms);
    if (timer_id == 0) {
        log_message("Failed to set timer 100 millisec", 1, log_target::file_and_list);
    }

    if (!config_file_name.empty()) {
        std::string error_text;
        if (config.load_configuration(config_file_name, error_text) != 0) {
            window.message_box(error_text, window_text::caption, BoxKind::ok_error);
        } else {
            for (const ConfigWarning& warning : configuration_warnings(config, config_file_name)) {
                config_warning_lines.push_back(config_warning_line(config_file_name, warning));
            }
        }
    }
    apply_configuration();
    return true;
}

// Title, file names, ticked sensors with their thresholds and the interval.
void MeasureDlg::apply_configuration() {
    if (!config.title.empty()) {
        window.set_title(config.title);
    }
    if (!config.raw_data_filename.empty()) {
        raw_data_filename = config.raw_data_filename;
    }
    if (!config.log_filename.empty()) {
        debug_filename = config.log_filename;
    }
    char text[64];
    for (std::size_t i = 0; i < config.channels.size() && i <= 10; ++i) {
        const ChannelEntry& entry = config.channels[i];
        if (i >= 1 && entry.action == 1 && (entry.type & 1) != 0) {
            std::snprintf(text, sizeof text, "%.0f", static_cast<double>(entry.jump_threshold));
            window.set_text(control_id::jump_threshold + static_cast<int>(i), text);
            window.set_check(control_id::sensor_check + static_cast<int>(i), true);
        }
    }
    std::snprintf(text, sizeof text, "%G", config.measurement_interval);
    interval_text = text;
    exchange_fields(true);
    log.set_debug_filename(debug_filename);
}

void MeasureDlg::refresh_status() {
    const int state = get_run_state();
    window.set_text(control_id::device_status_code, device.status_code_text());
    window.set_text(control_id::device_message, device.get_last_message());
    window.set_integer(control_id::run_state_number, state);
    window.set_text(control_id::run_state_text, run_state_text(state, run_state));
    char text[64];
    std::snprintf(text, sizeof text, "%.3e", read(counters.points_got));
    window.set_text(control_id::measurement_points, text);
    const int now = get_run_state();
    if (now == run_single_measurements || now == run_streaming) {
        std::snprintf(text, sizeof text, "%12.6f sec", device.run_clock.elapsed());
        window.set_text(control_id::stream_seconds, text);
    }
    std::snprintf(text, sizeof text, "%.3e", read(counters.points_worked_up));
    window.set_text(control_id::analysis_points, text);
}

bool MeasureDlg::on_ok() {
    const int state = get_run_state();
    if (state == run_single_measurements || state == run_streaming || state == run_get_all_channels) {
        window.message_box("Program cannot be finished, as measurement is running", window_text::caption_exe,
                           BoxKind::ok);
        return false;
    }
    window.end_window();
    return true;
}
