/*
 * Turns the command line into a HeadlessOptions and holds the text shown for --help.
 * parse_headless_options walks the arguments once, handles the switches itself and looks the rest
 * up in a table that pairs an option's name with a reader function. A reader checks the text,
 * stores the result in the options and returns an empty string, or returns what is wrong, which
 * then becomes part of the error text. Optional fields whose option was not given stay empty, so
 * that the caller can lay the given ones over the configuration's values.
 */
#include "measure/headless/headless_options.h"

#include "measure/monitor/option_values.h"
#include "measure/session/stream_request.h"

#include <cstdlib>
#include <string_view>

// The limits quoted here are enforced separately by the readers in value_options, so a changed
// range has to be changed in both places. It is printed with fputs, which adds no line end, hence
// the one that closes the last line.
const char* const headless_help_text =
    "Headless mode (no window):\n"
    "  measure [CONFIG] --headless [OPTIONS]\n"
    "\n"
    "  Opens the unit, loads CONFIG, applies the options below as a user would in\n"
    "  the window, presses Start Stream and runs until SIGINT or SIGTERM (or until\n"
    "  --duration has passed), then presses Stop Measuring, waits for the worker\n"
    "  threads and exits. The message list goes to stdout; the status goes to a\n"
    "  status line on stderr when stderr is a terminal. Message boxes print their\n"
    "  text and take their default answer.\n"
    "\n"
    "  --channels LIST          ticked channels, e.g. 1,8 (1..10); replaces the configuration's\n"
    "  --interval US            interval between two measurements in microseconds (1..4294967295):\n"
    "                           up to 100000 several readings per block, above that one reading\n"
    "                           per block (e.g. 1000000 once a second, 3600000000 once an hour)\n"
    "  --raw-data 0|1|2         write raw data: 0 no, 1 only suspicious data (the blocks with a\n"
    "                           jump or an over-/underflow and the block before each), 2 all data\n"
    "  --raw-data-file PATH     the raw data file\n"
    "  --rotate PERIOD          move the raw data file aside also by time: hourly, daily or a\n"
    "                           number of minutes (local time from midnight; RAW_DATA_ROTATE)\n"
    "  --debug-file PATH        the debug file\n"
    "  --debug-level-file N     debug level of the debug file (0..4)\n"
    "  --debug-level-screen N   debug level of the message list (0..4)\n"
    "  --request-interval MS    pause of the analysis thread between cycles (1 to 1000)\n"
    "  --duration S             stop after S seconds (default: run until a signal; a\n"
    "                           simulated unit with samples=N stops once all are worked up)\n"
    "  --driver NAME            auto (default: the vendor's library only), sim (the simulated\n"
    "                           unit, invented values), vendor, or the path of a driver library\n"
    "  --sim SPEC               the simulated unit's signals, pacing, sample limit and faults\n"
    "  --fetch-timeout S        when fetches from the unit have failed for S seconds (default 5),\n"
    "                           stop the measurement (exit status 3), or with --reconnect...\n"
    "  --reconnect              ...close the unit, open it again every 2 s and, once it is back,\n"
    "                           go on into the same files; the gap is logged\n"
    "  --metrics [ADDR:]PORT    serve /metrics (Prometheus) and /status (JSON); 127.0.0.1 unless\n"
    "                           an address is given (METRICS_ADDRESS in the configuration)\n"
    "  --mqtt HOST[:PORT]       publish every output line and the stream's events to this MQTT\n"
    "                           broker, port 1883 unless given (MQTT_BROKER)\n"
    "  --mqtt-topic PREFIX      the first levels of every topic, default measure (MQTT_TOPIC)\n"
    "\n"
    "  Under systemd (Type=notify) the run reports READY, its STATUS and WATCHDOG pings.\n"
    "\n"
    "Exit status of a headless run:\n"
    "  0  stopped by SIGINT, SIGTERM or after --duration\n"
    "  1  the measurement did not start (driver, unit, a file that cannot be opened,\n"
    "     or Start Stream refused)\n"
    "  2  bad command line\n"
    "  3  the program stopped the measurement itself (free disk space, write error, a unit\n"
    "     that delivered nothing for --fetch-timeout, ...)\n";

namespace {

// Reads a whole decimal number within low..high; value is untouched on failure. A number too large
// for long comes back from strtol as its limit, which the range check then refuses.
bool parse_int(std::string_view text, int low, int high, int& value) {
    // strtol needs a terminated string, and a piece cut out of a channel list is not terminated
    // where the piece ends.
    std::string copy(text);
    char* end = nullptr;
    long parsed = std::strtol(copy.c_str(), &end, 10);
    // The test for an empty text is needed: strtol would give 0 with end on the terminator, so ""
    // would pass as a level of 0. With "8x" end stops at the x, and the number is refused.
    if (copy.empty() || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// A decimal number and nothing else (strtod alone would also take "0x10",
// "inf" or leading white space, which the interval text is not read with).
bool parse_decimal(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Rejects what the character test lets through although it is no number: for "e" or "."
    // nothing is converted and end stays at the start, for "1-2" it stops at the minus. "1e999"
    // does pass, as infinity, so callers have to check the range too.
    return *end == '\0';
}

// Ticks the channels of a comma-separated list, with the channel number itself as index, so
// element 0 stays false. Empty pieces are skipped and duplicates do no harm: "1,,8," ticks 1 and
// 8. A list without a single number, such as ",", fails.
bool parse_channels(std::string_view text, std::array<bool, 11>& ticked) {
    ticked.fill(false);
    bool any = false;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) {
            int channel = 0;
            if (!parse_int(piece, 1, 10, channel)) {
                return false;
            }
            ticked[static_cast<std::size_t>(channel)] = true;
            any = true;
        }
        // After the last piece the rest becomes empty, which ends the loop. "1,8" leaves "8" after
        // the first round and nothing after the second.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return any;
}

// What an option's value must be, quoting the value that was given.
std::string expected(const char* what, const std::string& text) {
    // The caller puts the option's name in front, so --raw-data=7 ends up as "--raw-data: 0, 1 or
    // 2, not '7'".
    return std::string(what) + ", not '" + text + "'";
}

// Reads one option's value into the options; empty, or what is wrong with it.
using ValueReader = std::string (*)(const std::string& text, HeadlessOptions& options);

// The name includes the leading dashes. A plain function pointer is enough for the reader because
// the lambdas in the table capture nothing, and it lets the table be constexpr.
struct ValueOption {
    std::string_view name;
    ValueReader read;
};

std::string read_level(const std::string& text, std::optional<int>& level) {
    int number = 0;
    if (!parse_int(text, 0, 4, number)) return expected("a level from 0 to 4", text);
    level = number;
    return {};
}

// A monitoring option: checked by the monitor's own reader, kept as text
// for the front end, which reads it again when it starts monitoring.
template <typename Value, bool (*parse)(std::string_view, Value&, std::string&)>
std::string read_monitoring(const std::string& text, std::optional<std::string>& kept) {
    std::string why;
    Value value;
    // The parse function must fill why when it fails, since an empty text returned from here
    // counts as success. The parsed value is dropped.
    if (!parse(text, value, why)) return why;
    kept = text;
    return {};
}

// The options that take a value, one entry each.
constexpr ValueOption value_options[] = {
    {"--channels",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         // Parsed into a local array first, so a list that fails halfway leaves options.channels
         // as it was.
         std::array<bool, 11> ticked{};
         if (!parse_channels(text, ticked)) return expected("channel numbers 1 to 10 separated by commas", text);
         options.channels = ticked;
         return {};
     }},
    {"--interval",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         double interval = 0.0;
         if (!parse_decimal(text, interval) || !(interval >= 1.0 && interval <= max_stream_interval_us)) {
             return expected("microseconds from 1 to 4294967295", text);
         }
         // The number serves for the range check alone. The text is what is kept, and
         // apply_options converts it with read_interval.
         options.interval = text;
         return {};
     }},
    {"--raw-data",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         int number = 0;
         if (!parse_int(text, 0, 2, number)) return expected("0, 1 or 2", text);
         options.raw_data_mode = number;
         return {};
     }},
    {"--raw-data-file",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         // Taken without a check. Even an empty text, from "--raw-data-file=", sets the option and
         // so replaces the configured name.
         options.raw_data_file = text;
         return {};
     }},
    {"--rotate",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         RotationPeriod period;
         // A period that can be read but is not active is refused as well, so options.rotate is
         // never set to an inactive one.
         if (!parse_rotation_period(text, period) || !period.active()) {
             return expected("hourly, daily or minutes from 1 to 1440", text);
         }
         options.rotate = period;
         return {};
     }},
    {"--debug-file",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         options.debug_file = text;
         return {};
     }},
    {"--debug-level-file",
     [](const std::string& text, HeadlessOptions& options) { return read_level(text, options.debug_level_file); }},
    {"--debug-level-screen",
     [](const std::string& text, HeadlessOptions& options) { return read_level(text, options.debug_level_screen); }},
    {"--request-interval",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         int number = 0;
         // The window's range: the pool of blocks covers more than its longest pause.
         if (!parse_int(text, 1, 1000, number)) return expected("milliseconds, 1 to 1000", text);
         options.request_interval_ms = number;
         return {};
     }},
    {"--duration",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         double seconds = 0.0;
         // 0 is refused because duration_s uses it for a run without a time limit.
         if (!parse_decimal(text, seconds) || !(seconds > 0.0 && seconds < 1e9)) {
             return expected("seconds above 0", text);
         }
         options.duration_s = seconds;
         return {};
     }},
    {"--fetch-timeout",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         double seconds = 0.0;
         if (!parse_decimal(text, seconds) || !(seconds > 0.0 && seconds <= 86400.0)) {
             return expected("seconds above 0, at most 86400", text);
         }
         options.fetch_timeout_s = seconds;
         return {};
     }},
    {"--driver",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         // The driver and the --sim text are not checked here but handed to load_driver when the
         // run starts. A failure there ends with headless_exit_start_failed, not with
         // headless_exit_usage.
         options.driver = text;
         return {};
     }},
    {"--sim",
     [](const std::string& text, HeadlessOptions& options) -> std::string {
         options.sim_spec = text;
         return {};
     }},
    {"--metrics",
     [](const std::string& text, HeadlessOptions& options) {
         return read_monitoring<ListenAddress, parse_listen_address>(text, options.metrics);
     }},
    {"--mqtt",
     [](const std::string& text, HeadlessOptions& options) {
         return read_monitoring<BrokerAddress, parse_broker_address>(text, options.mqtt);
     }},
    {"--mqtt-topic",
     [](const std::string& text, HeadlessOptions& options) {
         return read_monitoring<std::string, parse_topic_prefix>(text, options.mqtt_topic);
     }},
};

// Compares whole names, so "--raw-data" is not confused with "--raw-data-file" and abbreviations
// are unknown. The pointer refers to the constant table and stays valid.
const ValueOption* find_value_option(std::string_view name) {
    for (const ValueOption& option : value_options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

} // namespace

// Works from left to right and writes straight into options, so after a failure the arguments
// before the bad one have already taken effect. When an option with a value is repeated, the last
// one wins.
bool parse_headless_options(int argc, const char* const* argv, HeadlessOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // An argument with a single dash, such as "-x", counts as the configuration file.
        if (argument.substr(0, 2) != "--") {
            if (options.config_file.empty()) {
                options.config_file = std::string(argument);
                continue;
            }
            error = "more than one configuration file: '" + std::string(argument) + "'";
            return false;
        }
        std::string_view name = argument;
        std::string_view value;
        bool has_value = false;
        // Splits at the first '=', so a value may contain more of them: "--debug-file=a=b" gives
        // the value "a=b".
        if (std::size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        // The switches; "--headless=…" and "--help=…" take their value as a switch does.
        if (name == "--headless") {
            options.headless = true;
            continue;
        }
        if (name == "--help") {
            options.help = true;
            continue;
        }
        // "--reconnect=1" does not match here, is not in the table either and is reported as
        // unknown.
        if (name == "--reconnect" && !has_value) {
            options.reconnect = true;
            continue;
        }
        const ValueOption* option = find_value_option(name);
        if (option == nullptr) {
            error = "unknown option '" + std::string(argument) + "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            // Moving i on keeps the loop from taking the value for a configuration file. The next
            // argument is used whatever it looks like, even if it starts with two dashes.
            value = argv[++i];
        }
        if (std::string why = option->read(std::string(value), options); !why.empty()) {
            error = std::string(name) + ": " + why;
            return false;
        }
    }
    return true;
}
