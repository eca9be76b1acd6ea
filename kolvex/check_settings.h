#pragma once
// CheckSettings: what the command line asked the checker to do. Filled once
// by parse_command_line and read-only during the run.

#include <cstdint>
#include <string>
#include <string_view>

// The per-column tables of a run hold this many columns.
constexpr int max_columns = 50;

struct CheckSettings {
    std::string file_name;
    std::string actions;
    double jump_thresholds[max_columns] = {};
    int threshold_count = 0;    // also the number of columns examined
    int ignored_thresholds = 0; // jump values given beyond max_columns
    std::string extract_string;
    // Line numbers are 64-bit so that files of any size can be checked to their end.
    int64_t min_line = 0;
    int64_t max_line = -1;
    int64_t step = 1;
    int64_t headlines = 0;
    int32_t frequency_channel = -1;
    int32_t num_of_values = -1;
    double min_frequency = -1e9;
    double max_frequency = 9e9;
    double interval = -1.0; // microseconds between two lines
};

// The action letters, each on when it occurs anywhere in the actions text.
struct CheckActions {
    bool extract_to_screen = false;   // e
    bool extract_to_file = false;     // E
    bool jumps_to_screen = false;     // j
    bool jumps_to_file = false;       // J
    bool lines_to_screen = false;     // l
    bool lines_to_file = false;       // L
    bool frequency_to_screen = false; // f
    bool frequency_to_file = false;   // F

    bool examines_columns() const {
        return jumps_to_screen || jumps_to_file || frequency_to_screen || frequency_to_file;
    }
    bool searches() const { return extract_to_screen || extract_to_file; }
    bool checks_frequency() const { return frequency_to_screen || frequency_to_file; }
};

CheckActions decode_actions(std::string_view actions);
