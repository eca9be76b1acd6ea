#include "measure/headless/headless_mode.h"

#include "common/stopwatch.h"
#include "measure/headless/console_events.h"
#include "measure/session/run_monitor.h"
#include "measure/session/session.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::atomic<int> stop_signal{0}; // set by the signal handler
// The run's ConsoleEvents::wake_fd while it lives, else -1: the handler
// wakes the run's wait with it, so a stop signal is seen at once.
std::atomic<int> stop_wake_fd{-1};

// The status line and the monitor's figures of the front end (run state,
// values lost, the debug file) are refreshed once a second. Both are read
// by people and by scrapers that come seconds apart; counters shown as
// whole numbers and stream seconds gain nothing from a faster tick, which
// would wake the process ten times a second during an idle hour. (The
// window keeps its own 100 ms timer.)
constexpr double status_tick_s = 1.0;
// How often the end of a replay with samples=N is looked for: the
// simulated unit cannot say when its last sample has been worked up.
constexpr double replay_end_check_s = 0.1;

extern "C" void on_stop_signal(int signal_number) {
    stop_signal.store(signal_number);
    const int fd = stop_wake_fd.load();
    if (fd >= 0) {
        const int saved = errno;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one); // async-signal-safe
        errno = saved;
    }
}

// Lends the handler the run's wake-up while the events live.
class StopWake {
public:
    explicit StopWake(const ConsoleEvents& events) { stop_wake_fd.store(events.wake_fd()); }
    ~StopWake() { stop_wake_fd.store(-1); }
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;
};

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The command line's options over what the configuration describes.
void apply_options(const HeadlessOptions& options, StreamRequest& request) {
    if (options.channels) {
        for (int channel = 1; channel <= max_stream_channels; ++channel) {
            const auto c = static_cast<std::size_t>(channel);
            request.channels[c] = (*options.channels)[c];
        }
    }
    if (options.interval) {
        request.interval_us = read_interval(*options.interval);
    }
    if (options.raw_data_file) {
        request.raw_data_filename = *options.raw_data_file;
    }
    if (options.rotate) {
        request.raw_data_rotate = *options.rotate;
    }
    if (options.debug_file) {
        request.debug_filename = *options.debug_file;
    }
    if (options.raw_data_mode) {
        request.raw_data_mode = *options.raw_data_mode;
    }
    if (options.debug_level_file) {
        request.debug_level_file = *options.debug_level_file;
    }
    if (options.debug_level_screen) {
        request.debug_level_screen = *options.debug_level_screen;
    }
    if (options.request_interval_ms) {
        request.request_interval_ms = *options.request_interval_ms;
    }
    if (options.fetch_timeout_s) {
        request.fetch_timeout_s = *options.fetch_timeout_s;
    }
    request.reconnect = options.reconnect;
}

// What the window does when it opens, without a window: the unit, the
// first log line and the configuration. False when the configuration did
// not load (its text is shown): headless, nobody is there to fix it, and a
// stream of the defaults is not what was asked for.
bool open_session(Session& session, ConsoleEvents& events, const std::string& config_file) {
    session.set_debug_level_file(log_level::none);
    session.set_debug_level_screen(log_level::important);
    session.refresh_status();
    session.open_device();
    session.refresh_status();
    session.log_program_started();
    if (!config_file.empty()) {
        std::string error_text;
        if (session.load_configuration(config_file, error_text) != 0) {
            events.message_box(error_text, program_caption, BoxKind::ok_error);
            return false;
        }
    }
    return true;
}

// The simulated unit with samples=N (a replay, say) has delivered them all,
// and the analysis has worked up every one fetched: nothing more will come.
bool all_samples_worked_up(const Session& session) {
    const SessionStatus status = session.status();
    return session.device().samples_left() == 0 && status.points_worked_up >= status.points_got;
}

// What the run's watchers are to be: the options over the configuration's
// keys. False with the text when a key's value is bad; `wanted` false when
// nothing watches (no metrics, no broker, no service manager).
bool monitor_options(const HeadlessOptions& options, const Configuration& config, RunMonitorOptions& result,
                     bool& wanted, std::string& error) {
    const auto pick = [](const std::optional<std::string>& option, const std::string& key) {
        return option ? *option : key;
    };
    const std::string metrics = pick(options.metrics, config.metrics_address);
    const std::string broker = pick(options.mqtt, config.mqtt_broker);
    const std::string topic = pick(options.mqtt_topic, config.mqtt_topic);
    std::string why;
    if (!metrics.empty()) {
        ListenAddress listen;
        if (!parse_listen_address(metrics, listen, why)) {
            error = "METRICS_ADDRESS of the configuration: " + why;
            return false;
        }
        result.metrics = listen;
    }
    if (!broker.empty()) {
        BrokerAddress address;
        if (!parse_broker_address(broker, address, why)) {
            error = "MQTT_BROKER of the configuration: " + why;
            return false;
        }
        result.mqtt = address;
    }
    if (!topic.empty() && !parse_topic_prefix(topic, result.topic_prefix, why)) {
        error = "MQTT_TOPIC of the configuration: " + why;
        return false;
    }
    const char* notify_socket = std::getenv("NOTIFY_SOCKET");
    result.service_manager = notify_socket != nullptr && *notify_socket != '\0';
    // Tests stand the analysis thread still to see the watchdog fall silent:
    // MEASURE_TEST_STALL_ANALYSIS="AFTER_MS,FOR_MS".
    if (const char* stall = std::getenv("MEASURE_TEST_STALL_ANALYSIS")) {
        long after = 0, span = 0;
        if (std::sscanf(stall, "%ld,%ld", &after, &span) == 2 && after >= 0 && span > 0) {
            result.stall_after = std::chrono::milliseconds(after);
            result.stall_for = std::chrono::milliseconds(span);
        }
    }
    wanted = result.metrics || result.mqtt || result.service_manager;
    return true;
}

} // namespace

int run_headless(const HeadlessOptions& options) {
    DriverLoadResult loaded = load_driver(options.driver, options.sim_spec);
    if (!loaded.ok()) {
        std::fprintf(stderr, "measure: %s\n", loaded.error.c_str());
        return headless_exit_start_failed;
    }
    install_stop_signals();
    ConsoleEvents events;
    const StopWake stop_wake(events);
    // Tests put a run just before a day boundary: MEASURE_TEST_WALL_CLOCK=SECONDS
    // (since 1970) starts the calendar clock of the moves aside by time there.
    std::unique_ptr<ShiftedWallClock> test_clock;
    if (const char* start = std::getenv("MEASURE_TEST_WALL_CLOCK")) {
        test_clock = std::make_unique<ShiftedWallClock>(static_cast<std::time_t>(std::strtoll(start, nullptr, 10)));
    }
    Session session(events, loaded.driver);
    if (test_clock) session.set_wall_clock(*test_clock);
    events.attach(&session);
    session.log().report_debug_file_failures_on_stderr(true);
    session.device().set_ready_wait_stop(&stop_signal);
    if (!open_session(session, events, options.config_file)) {
        events.process_events(0);
        std::fflush(stdout);
        return headless_exit_start_failed;
    }
    StreamRequest request = session.configured_request();
    apply_options(options, request);
    session.set_debug_level_file(request.debug_level_file);
    session.set_debug_level_screen(request.debug_level_screen);
    session.set_debug_filename(request.debug_filename);

    RunMonitorOptions watch;
    bool watched = false;
    std::string error;
    if (!monitor_options(options, session.configuration(), watch, watched, error)) {
        std::fprintf(stderr, "measure: %s\n", error.c_str());
        return headless_exit_start_failed;
    }
    std::unique_ptr<RunMonitor> monitor;
    if (watched) {
        monitor = std::make_unique<RunMonitor>(watch, [&session](std::string_view text) {
            session.log_message(text, log_level::important, log_target::file_and_list);
        });
        if (!monitor->start(error)) {
            std::fprintf(stderr, "measure: %s\n", error.c_str());
            return headless_exit_start_failed;
        }
        session.set_monitor(monitor.get());
    }

    const bool started = session.start(request);
    events.process_events(0);
    const auto pump = [&events] { events.process_events(10); };
    int status = headless_exit_ok;
    // A stream that the program stopped in its first blocks has started all
    // the same (its stop is seen below), while a refused or failed start
    // leaves the run state as it was.
    if (session.get_run_state() == run_stopped && session.run_state().stopped_by_program()) {
        // stopped by the program at once
    } else if (session.get_run_state() != run_streaming && stop_signal.load() != 0) {
        // SIGINT or SIGTERM while the unit was being started: a stop, not a failure.
        std::printf("Device: %s\nStopped by signal %i before the stream started\n",
                    session.device().get_last_message().c_str(), stop_signal.load());
    } else if (session.get_run_state() != run_streaming) {
        status = headless_exit_start_failed;
        // The device's text tells why the unit did not start; after a
        // refusal before the unit (a file, the channels) it would only
        // repeat an older success.
        const std::string device_text = session.device().get_last_message();
        if (session.device_start_failed() && !device_text.empty()) {
            std::printf("Device: %s\n", device_text.c_str());
        }
    } else {
        // Asleep until the next thing to do: the status tick, the end of
        // --duration, a replay's end; a stop signal, a hand-over and the
        // stream's end wake it at once.
        const bool replay = session.device().samples_left() >= 0;
        Stopwatch since_start(unit_seconds);
        double next_status = 0.0; // the first line at once
        while (true) {
            double now = since_start.elapsed();
            if (now >= next_status) {
                session.refresh_status();
                events.show_status_line();
                if (monitor) monitor->refresh(session.status(), session.log());
                next_status += status_tick_s;
                if (next_status <= now) next_status = now + status_tick_s;
            }
            if (stop_signal.load() != 0 || (options.duration_s > 0.0 && now >= options.duration_s) ||
                (replay && all_samples_worked_up(session))) {
                session.stop();
                break;
            }
            if (session.get_run_state() == run_stopped) {
                break;
            }
            double until = next_status;
            if (options.duration_s > 0.0) until = std::min(until, options.duration_s);
            if (replay) until = std::min(until, now + replay_end_check_s);
            now = since_start.elapsed();
            // Rounded up: a wait cut to 0 ms would spin through the last millisecond.
            events.process_events(until > now ? static_cast<int>(std::ceil((until - now) * 1000.0)) : 0);
        }
        events.clear_status_line();
    }
    session.shutdown(pump);
    session.part_keeper().finish(); // the parts moved aside are compressed before the exit
    events.process_events(0);
    if (monitor) {
        monitor->refresh(session.status(), session.log());
        if (started) monitor->stream_ended(session.run_state().stopped_by_program());
        monitor->stop();
        session.set_monitor(nullptr);
        events.process_events(0);
    }
    // The program's own stop counts also when it came after the user's Stop:
    // the last writes of the stream failed, so its files are not complete.
    if (status == headless_exit_ok && session.run_state().stopped_by_program()) {
        status = headless_exit_stopped_by_program;
    }
    session.refresh_status();
    const int64_t lost = session.device().lost_values();
    if (lost > 0) {
        std::printf("The simulated unit lost %lld values per channel that were not fetched in time.\n",
                    static_cast<long long>(lost));
    }
    session.shutdown(pump);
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
