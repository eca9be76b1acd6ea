#pragma once
// The texts of a print entry: the two headline lines of its output file, the
// text of each value item in an output line, and the text of a value item
// in a window result field.

#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

#include <cstddef>
#include <string>
#include <vector>

// Time column kinds (PRINT_TIME).
namespace print_time_kind {
constexpr int date_and_time = 1;
constexpr int time_of_day = 2;
constexpr int run_clock_seconds = 5;
constexpr int point_number = 7;
constexpr int measured_time = 8;
} // namespace print_time_kind

// "%s\tStart Measurement \t%s\n" with the local date and time and the entry's name.
// With `simulated_unit` the line ends with "\tsimulated unit", so no file of
// invented values passes for a measurement.
std::string start_line_text(const PrintEntry& entry, const std::string& local_stamp, bool simulated_unit = false);
// The heading of the time column, of every item of values_to_file, and "\n".
// `clock_resolution` is the run clock's seconds per tick.
std::string heading_line_text(const PrintEntry& entry, const std::vector<ChannelEntry>& channels,
                              double clock_resolution);
// The heading of one value item.
std::string item_heading_text(const ValueSpec& item, const std::vector<ChannelEntry>& channels);

// The text of `item` in a window result field, from the stream's `channels`.
std::string item_window_text(const ValueSpec& item, const std::vector<ChannelRun>& channels);
