#pragma once
// The command line of measure's headless mode, and its help text with the
// exit statuses.

#include "measure/config/part_settings.h"

#include <array>
#include <optional>
#include <string>

// Exit statuses of a headless run.
constexpr int headless_exit_ok = 0;                 // stopped by a signal or after --duration
constexpr int headless_exit_start_failed = 1;       // driver, device or Start Stream refused
constexpr int headless_exit_usage = 2;              // bad command line
constexpr int headless_exit_stopped_by_program = 3; // free disk space, write error, ...

struct HeadlessOptions {
    std::string config_file; // the first argument that is not an option
    bool headless = false;
    bool help = false;
    std::optional<std::array<bool, 11>> channels; // [1..10]: ticked
    std::optional<std::string> interval;          // microseconds, as text
    std::optional<int> raw_data_mode;
    std::optional<std::string> raw_data_file;
    std::optional<RotationPeriod> rotate; // --rotate, over RAW_DATA_ROTATE
    std::optional<std::string> debug_file;
    std::optional<int> debug_level_file;
    std::optional<int> debug_level_screen;
    std::optional<int> request_interval_ms;
    double duration_s = 0.0;               // 0: until SIGINT or SIGTERM
    std::optional<double> fetch_timeout_s; // failing fetches stop the stream (or reconnect) after this long
    bool reconnect = false;                // reopen an unplugged unit instead of stopping
    std::string driver;                    // "", "auto", "sim", "vendor" or a library path
    std::string sim_spec;
    // Watching the run (docs/monitoring.md); over the configuration's keys.
    std::optional<std::string> metrics;    // --metrics [ADDRESS:]PORT, checked
    std::optional<std::string> mqtt;       // --mqtt HOST[:PORT], checked
    std::optional<std::string> mqtt_topic; // --mqtt-topic PREFIX, checked
};

// False with the reason in `error` when the command line is bad. Options
// take their value as the next argument or after '='.
bool parse_headless_options(int argc, const char* const* argv, HeadlessOptions& options, std::string& error);

extern const char* const headless_help_text;
