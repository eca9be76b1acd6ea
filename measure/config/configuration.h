#pragma once
// The configuration of Measure: common settings, the channel table and the
// print entries, as read from the configuration file by load_configuration.
//
// A description of the file and nothing more: loaded on the front-end
// thread before any worker thread exists, and only read while a stream
// runs. What a stream keeps per entry (values, counters, averages, alarm
// times, the open output file) is the analysis thread's own, in its
// StreamState (measure/analysis/stream_state.h).

#include "measure/config/part_settings.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kinds of a ValueSpec (its vt_type). Bit 0x100 marks the kinds that
// refer to a channel; 0x10, 0x08 and 0x20 select what of the channel is meant.
enum ValueSpecType : int {
    vt_none = 0,             // only in the default start value
    vt_plain_number = 0x001, // '3.5' or '3.5:2'
    vt_channel_bit = 0x100,  // refers to a channel (number = channel number)
    vt_value_bit = 0x010,
    vt_mav_bit = 0x008,
    vt_frequency_bit = 0x020,
    vt_actual_value = 0x110,   // 'av3'
    vt_moving_average = 0x108, // 'ma3'
    vt_frequency = 0x120,      // 'fr3'
};

// A reference to a value, written in the file as a short text such as
// 'av3:2', 'ma2', 'fr1' or '2.5:3'.
struct ValueSpec {
    float number = 0.0f; // the plain number, or the channel number
    float second = 0.0f; // text after the first ':'; decimals when printed
    int vt_type = vt_none;

    bool refers_to_channel() const { return (vt_type & vt_channel_bit) != 0; }
};

// Parses `text` into an existing spec. A plain number without ':' keeps the
// ValueSpec's previous `second`, which is how a list of them carries it over.
void parse_value_spec(std::string_view text, ValueSpec& spec);

// The operations of a FUNCTION term (its first field); any other number
// leaves the value unchanged.
namespace term_operation {
constexpr int add = 1;
constexpr int subtract = 2;
constexpr int multiply = 3;
constexpr int divide = 4;
constexpr int power = 5;
} // namespace term_operation

// One arithmetic term of a computed channel: value := value <operation> operand.
struct FunctionTerm {
    int operation = 0;
    ValueSpec operand;
};

// One MAV_ALARM rule of a channel.
struct MavAlarm {
    int direction = 0; // 1: above threshold, -1: below; other: never
    double threshold = 0.0;
    int actions = 0;     // bit values: 1 start program, 2 beep, 4 message box
    int min_seconds = 0; // least seconds between two alarms of the rule
    std::string program; // command line started by the alarm (trimmed)
};

// One MIN_FREE_DISK_SPACE limit: the measurement stops when the free space
// of `path` falls below `minimum` units of 1,000,000 bytes.
struct DiskSpaceLimit {
    std::string path;
    int minimum = 0;
};

// Special values of the frequency keys, compared exactly.
inline constexpr float frequency_mode_off = 4321.0f;
inline constexpr float frequency_mode_mav_level = 4322.0f;
inline constexpr int frequency_count_adaptive = 4331;
// The largest moving average a channel may have (MAV, and the smoothing
// window of VAL_FOR_FREQUENCY_CALC): 10,000,000 values, 80 MB each. A larger
// one is a warning of --check-config and refuses the start of a stream.
inline constexpr int max_mav_size = 10'000'000;

// Kinds of a channel entry (TYPE) and its evaluation (ACTION).
namespace channel_kind {
constexpr int measured_bit = 1; // TYPE bit 0: a channel of the unit
constexpr int computed = 2;     // TYPE 2: computed from other channels
} // namespace channel_kind
namespace channel_action {
constexpr int intake_only = 0; // intake and start value only
constexpr int evaluate = 1;    // full evaluation
} // namespace channel_action

// One channel entry; its index in Configuration::channels is its channel number.
struct ChannelEntry {
    std::string name = "unknown";
    std::string unit = "unknown";
    int type = 0;   // 2: computed channel; bit 0: measured channel
    int action = 0; // 0: intake and start value only; other: full evaluation
    int reset_mav = 0;
    float jump_threshold = 88888.0f;
    int save_value = 0;
    int save_mav = 0;
    std::array<int, 2> disp_value{0, 0};
    std::array<int, 2> disp_mav{0, 0};
    int mav_size = 0;        // MAV as written; 0 or below: the average is not fed
    uint32_t mav_window = 0; // the moving average's window: the last MAV above 0
    float frequency_mode = frequency_mode_off;
    int frequency_count = 0;
    float frequency_factor = 0.00001f;
    std::vector<MavAlarm> alarms;

    // A channel of the unit that is evaluated: ticked in the window, listed in the statistics.
    bool is_measured() const { return action == channel_action::evaluate && (type & channel_kind::measured_bit) != 0; }
    bool is_computed() const { return type == channel_kind::computed; }
    // Its value is its sample (or start value) changed by FUNCTION terms.
    bool applies_terms() const { return action != channel_action::intake_only && !functions.empty(); }
    ValueSpec start_value; // number 0, second 0, vt_type 0
    std::vector<FunctionTerm> functions;
};

// One print entry: under which condition which values go to which output file
// and to the window's result fields.
struct PrintEntry {
    std::string name = "not filled";
    std::string filename;
    double max_file_size = 2000000000.0;
    RotationPeriod rotate; // ROTATE: moved aside by time too
    int condition = 0;
    double condition_value = 0.0;
    int print_time = 0;
    std::vector<ValueSpec> values_to_file;
    std::vector<ValueSpec> values_to_dlg;
    std::vector<int> clear_mavs;
};

// The largest file size the configuration accepts; larger values are cut to it.
inline constexpr double max_configured_file_size = 2000000000.0;

// Result and error causes of loading a configuration.
enum ConfigErrorCause : int {
    config_load_failed = 27401, // the result of any failed load
    config_illegal_entry_keyword = 27403,
    config_illegal_channel_index = 27404,
    config_illegal_print_key = 27405,
    config_illegal_channel_key = 27406, // also a wrong count of fields
    config_illegal_common_key = 27407,
    config_illegal_parameter_count = 27408,
    config_missing_equation = 100101,
    config_missing_opening_delimiter = 100102,
    config_missing_closing_delimiter = 100103,
};

// Everything Measure takes from its configuration file. Constructed with the
// defaults; filled once by load_configuration.
class Configuration {
public:
    Configuration() = default;
    Configuration(Configuration&&) noexcept = default;
    Configuration& operator=(Configuration&&) noexcept = default;
    virtual ~Configuration() = default;

    // Reads `file_name` and applies its entries in file order.
    // Returns 0 (error_text empty) or 27401 with error_text set to the
    // "OS error ..." text of the failure. A failed load keeps whatever was
    // applied before the failing key. Never throws FileError.
    int load_configuration(const std::string& file_name, std::string& error_text);

    std::string title;
    std::string log_filename = "c:\\Measrue.log";
    std::string raw_data_filename = "c:\\Measure_rd.txt";
    double raw_data_max_size = 2000000000.0;
    RotationPeriod raw_data_rotate;      // RAW_DATA_ROTATE: moved aside by time too
    PartKeeping part_keeping;            // COMPRESS_PARTS, KEEP_PARTS_DAYS, KEEP_PARTS_BYTES
    double measurement_interval = 100.0; // microseconds
    std::vector<ChannelEntry> channels;  // index = channel number
    std::vector<PrintEntry> prints;      // in file order
    std::vector<DiskSpaceLimit> disk_space_limits;
    // Watching the run from outside (docs/monitoring.md); empty: not set.
    // Kept as text: the front end checks them when it starts monitoring.
    std::string metrics_address; // METRICS_ADDRESS, [ADDRESS:]PORT
    std::string mqtt_broker;     // MQTT_BROKER, HOST[:PORT]
    std::string mqtt_topic;      // MQTT_TOPIC, the topic prefix
};
