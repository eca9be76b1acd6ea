#include "measure/window/headless_mode.h"

#include "measure/acquisition/control_ids.h"
#include "measure/window/console_window_port.h"
#include "measure/window/measure_dlg.h"
#include "common/stopwatch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<int> stop_signal{0};   // set by the signal handler

extern "C" void on_stop_signal(int signal_number) { stop_signal.store(signal_number); }

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Selects `index` in a combo and confirms it, as a user would.
void choose(ConsoleWindowPort& port, MeasureDlg& dialog, int combo, int index) {
    port.select_item(combo, index);
    dialog.on_combo_selected(combo);
}

void apply_options(const HeadlessOptions& options, ConsoleWindowPort& port, MeasureDlg& dialog) {
    if (options.channels) {
        for (int channel = 1; channel <= 10; ++channel) {
            port.set_check(control_id::sensor_check + channel, (*options.channels)[static_cast<std::size_t>(channel)]);
        }
    }
    if (options.interval) {
        port.set_text(control_id::interval, *options.interval);
    }
    if (options.raw_data_file) {
        port.set_text(control_id::raw_data_filename, *options.raw_data_file);
    }
    if (options.debug_file) {
        port.set_text(control_id::debug_filename, *options.debug_file);
    }
    if (options.raw_data_mode) {
        choose(port, dialog, control_id::raw_data_mode, *options.raw_data_mode);
    }
    if (options.debug_level_file) {
        choose(port, dialog, control_id::debug_level_file, *options.debug_level_file);
    }
    if (options.debug_level_screen) {
        choose(port, dialog, control_id::debug_level_screen, *options.debug_level_screen);
    }
    if (options.request_interval_ms) {
        // A number typed into the editable combo: taken as the handler would take an item.
        dialog.request_interval_ms = *options.request_interval_ms;
    }
    dialog.exchange_fields_from_window();
}

// The simulated unit with samples=N (a replay, say) has delivered them all,
// and the analysis has worked up every one fetched: nothing more will come.
bool all_samples_worked_up(MeasureDlg& dialog) {
    return dialog.device.samples_left() == 0 &&
           read(dialog.counters.points_worked_up) >= read(dialog.counters.points_got);
}

} // namespace

int run_headless(const HeadlessOptions& options) {
    DriverLoadResult loaded = load_driver(options.driver, options.sim_spec);
    if (!loaded.ok()) {
        std::fprintf(stderr, "measure: %s\n", loaded.error.c_str());
        return headless_exit_start_failed;
    }
    install_stop_signals();
    ConsoleWindowPort port;
    MeasureDlg dialog(port, loaded.driver);
    port.attach(&dialog);
    dialog.log.report_debug_file_failures_on_stderr(true);
    dialog.device.set_ready_wait_stop(&stop_signal);
    dialog.on_open(options.config_file);
    apply_options(options, port, dialog);

    dialog.on_command(command_id::start_stream);
    port.process_events(0);
    int status = headless_exit_ok;
    // A stream that the program stopped in its first blocks has started all
    // the same (its stop is seen below), while a refused or failed start
    // leaves the run state as it was.
    if (dialog.get_run_state() == run_stopped && dialog.run_state.stopped_by_program()) {
        // stopped by the program at once
    } else if (dialog.get_run_state() != run_streaming && stop_signal.load() != 0) {
        // SIGINT or SIGTERM while the unit was being started: a stop, not a failure.
        std::printf("Device: %s\nStopped by signal %i before the stream started\n",
                    dialog.device.get_last_message().c_str(), stop_signal.load());
    } else if (dialog.get_run_state() != run_streaming) {
        status = headless_exit_start_failed;
        const std::string device_text = dialog.device.get_last_message();
        if (!device_text.empty()) {
            std::printf("Device: %s\n", device_text.c_str());
        }
    } else {
        Stopwatch since_start(unit_seconds);
        Stopwatch since_tick(unit_milliseconds);
        const int tick_ms = port.timer_running() ? port.timer_period_ms() : status_timer_period_ms;
        while (true) {
            const double wait = tick_ms - since_tick.elapsed();
            port.process_events(wait > 0 ? static_cast<int>(wait) : 0);
            if (since_tick.elapsed() >= tick_ms) {
                since_tick.restart();
                if (port.timer_running()) {
                    dialog.on_timer(status_timer_id);
                }
                port.show_status_line();
            }
            if (stop_signal.load() != 0 || (options.duration_s > 0.0 && since_start.elapsed() >= options.duration_s) ||
                all_samples_worked_up(dialog)) {
                dialog.on_command(command_id::stop_measuring);
                break;
            }
            if (dialog.get_run_state() == run_stopped) {
                break;
            }
        }
        port.clear_status_line();
    }
    dialog.shutdown();
    port.process_events(0);
    // The program's own stop counts also when it came after the user's Stop:
    // the last writes of the stream failed, so its files are not complete.
    if (status == headless_exit_ok && dialog.run_state.stopped_by_program()) {
        status = headless_exit_stopped_by_program;
    }
    dialog.refresh_status();
    const int64_t lost = dialog.device.lost_values();
    if (lost > 0) {
        std::printf("The simulated unit lost %lld values per channel that were not fetched in time.\n",
                    static_cast<long long>(lost));
    }
    dialog.on_destroy();
    std::fflush(stdout);
    return status;
}

int headless_main(int argc, const char* const* argv) {
    HeadlessOptions options;
    std::string error;
    if (!parse_headless_options(argc, argv, options, error)) {
        std::fprintf(stderr, "measure: %s\nTry 'measure --help' for the options.\n", error.c_str());
        return headless_exit_usage;
    }
    if (options.help) {
        std::fputs(headless_help_text, stdout);
        return headless_exit_ok;
    }
    return run_headless(options);
}
