#pragma once
// Print entries and their output files. write_headlines runs on the
// front-end thread at Start Stream, before the worker threads exist;
// everything else runs on the analysis thread, on the print entries of the
// configuration and what the stream keeps for them (StreamState::prints).

#include "common/text_utils.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/session_events.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/print_entry_time_column.h"
#include "measure/analysis/time_usage.h"
#include "measure/config/configuration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The analysis thread's buffer for one output line.
constexpr std::size_t print_line_room = 10240;

// A value item of an output line, prepared for the rows of a stream: where
// its number comes from and its decimals, or its whole text when that
// cannot change (a plain number, an unknown kind, a channel outside the table).
struct PreparedItem {
    enum class Source : uint8_t { value, mav, frequency, text };
    Source source = Source::text;
    const void* from = nullptr; // the float value or frequency, or the MovingAverage
    int decimals = 0;
    std::string text; // Source::text: the item's text with its tab
};

// A print entry prepared for the rows of a stream.
struct PreparedEntry {
    const PrintEntry* entry = nullptr;
    PrintRun* run = nullptr;                       // the entry in the stream
    const ChannelRun* condition_channel = nullptr; // conditions 2 and 4 with a channel that may be used
    bool line_fits = false;                        // every line fits the line buffer: no room checks per item
    std::size_t line_room = 0;                     // bytes the longest line can take
    std::vector<PreparedItem> items;
};

// The analysis thread's working state that the print entries share; one per
// run of the thread, that is per stream.
struct PrintWork {
    explicit PrintWork(TimeUsage& usage) : time_usage(usage), line_buffer(std::make_unique<char[]>(print_line_room)) {}

    TimeUsage& time_usage;               // checkpoints 32, 35, 39, 41, 45
    std::unique_ptr<char[]> line_buffer; // print_line_room bytes

    // Per print entry: its illegal condition channel has been reported in this stream.
    std::vector<uint8_t> condition_reported;
    TimeColumnWriter time_column;
    std::vector<char> long_item;           // an item longer than the line buffer
    StreamMonitor* line_monitor = nullptr; // told of every line written, or null
    std::vector<double> line_values;       // the values of a line for line_monitor

    // Set by prepare_print_rows; without it every row looks everything up.
    bool rows_prepared = false;
    std::vector<PreparedEntry> prepared; // one per print entry, in order
};

// The start line and the heading line of the entry's output file.
void write_headlines(const PrintEntry& entry, const Configuration& config, MessageLog& log, SessionEvents& events,
                     bool simulated_unit = false);
// Opens the entry's output file into `run`: 0, the system's error number,
// or -9876 when already open.
int work_up_data(AnalysisContext& context, const PrintEntry& entry, PrintRun& run);
// Resolves the items and condition channels of every print entry once for
// the rows of the stream as `state` (made from context.config), whose
// channels and print entries must stay where they are afterwards.
void prepare_print_rows(AnalysisContext& context, StreamState& state, PrintWork& work);
// Every print entry for one row.
void run_print_entries(AnalysisContext& context, StreamState& state, PrintWork& work, const RawBlock& block, int row,
                       double point_number);
// End of a block: moves output files beyond their size limit aside.
void check_output_sizes(AnalysisContext& context, StreamState& state);
// End of a block: hands the open output files to the system (a failure is a
// write error); with `sync_to_disk` also fdatasync.
void flush_output_files(AnalysisContext& context, StreamState& state, bool sync_to_disk);
// End of the thread.
void close_output_files(AnalysisContext& context, StreamState& state);
