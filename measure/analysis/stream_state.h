#pragma once
// StreamState: what a stream keeps for each channel entry and print entry
// while it runs (values, counters, averages, the frequency, the alarms, the
// output files and their print times). The analysis thread makes it at the
// stream's start from the configuration, which stays a description of the
// file, owns it while it works the stream up and drops it at the end.
//
// A few things outlive a stream, as long as the configuration does: the
// channels' last values (a reference to a channel that the next stream does
// not take sees its last value), each alarm rule's last alarm time and the
// program it started. The thread leaves them in a StreamCarry for the next
// stream; loading a configuration forgets them.

#include "common/moving_average.h"
#include "common/text_file.h"
#include "measure/analysis/run_program.h"
#include "measure/config/configuration.h"

#include <cstdint>
#include <memory>
#include <vector>

// One MAV_ALARM rule of a channel entry.
struct AlarmRun {
    int64_t last_alarm_time = 0; // calendar seconds of the last alarm
    // True while the program this rule started last still runs (set false
    // by the thread that reaps it); none before the first start.
    ProgramRunning program_running;
    int skipped_starts = 0; // starts left out in this stream because it still ran
    int failed_starts = 0;  // starts that failed: the first is logged, the others counted
};

// One channel entry in a stream.
struct ChannelRun {
    float value = 0.0f; // current value
    int jump_count = 0;
    int overflow_count = 0;
    int underflow_count = 0;
    MovingAverage mav;             // window mav_window
    MovingAverage frequency_mav;   // smoothing of the crossing detection
    float frequency = -1.0f;       // last computed frequency in Hz
    float previous_average = 0.0f; // of frequency_mav, before this row
    double last_crossing = -1.0;   // point number of the last upward crossing
    std::vector<AlarmRun> alarms;  // one per rule of the entry, same order
};

// One print entry in a stream.
struct PrintRun {
    std::unique_ptr<TextFile> output_file; // open while the analysis runs
    double last_print_time = 0.0;          // run_clock seconds
    double last_print_point = 0.0;         // point number
    bool move_failure_reported = false;    // a failed move aside was said
    uint64_t bytes_written = 0;            // to the output file in this stream, across moves aside
};

// What one stream leaves for the next of the same configuration.
struct StreamCarry {
    std::vector<float> values;                 // per channel number
    std::vector<std::vector<AlarmRun>> alarms; // per channel number, per rule
};

struct StreamState {
    std::vector<ChannelRun> channels; // one per channel entry: index = channel number
    std::vector<PrintRun> prints;     // one per print entry, in file order
};

// The state of a new stream of `config`, with what the last stream left.
StreamState start_stream_state(const Configuration& config, const StreamCarry& carry);
// What `state` leaves for the next stream.
void keep_for_next_stream(const StreamState& state, StreamCarry& carry);
