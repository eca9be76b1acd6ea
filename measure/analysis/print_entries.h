#pragma once
// Print entries and their output files. write_headlines runs on the window
// thread at Start Stream, before the worker threads exist; everything else
// runs on the analysis thread.

#include "measure/acquisition/session_events.h"
#include "measure/acquisition/message_log.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/print_entry_time_column.h"
#include "measure/analysis/time_usage.h"
#include "measure/config/configuration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The analysis thread's buffer for one output line.
constexpr std::size_t print_line_room = 10240;

// The analysis thread's working state that the print entries share; one per
// run of the thread, that is per stream.
struct PrintWork {
    explicit PrintWork(TimeUsage& usage)
        : time_usage(usage), line_buffer(std::make_unique<char[]>(print_line_room)) {}

    TimeUsage& time_usage;                  // checkpoints 32, 35, 39, 41, 45
    std::unique_ptr<char[]> line_buffer;    // print_line_room bytes

    // Per print entry: its illegal condition channel has been reported in this stream.
    std::vector<uint8_t> condition_reported;
    TimeColumnWriter time_column;
    std::vector<char> long_item;            // an item longer than the line buffer
};

// The start line and the heading line of the entry's output file.
void write_headlines(const PrintEntry& entry, const Configuration& config, MessageLog& log, SessionEvents& events,
                     bool simulated_unit = false);
// Opens the entry's output file: 0, the system's error number, or -9876 when already open.
int work_up_data(AnalysisContext& context, PrintEntry& entry);
// Every print entry for one row.
void run_print_entries(AnalysisContext& context, PrintWork& work, const RawBlock& block, int row,
                       double point_number);
// End of a block: moves output files beyond their size limit aside.
void check_output_sizes(AnalysisContext& context);
// End of a block: hands the open output files to the system (a failure is a
// write error); with `sync_to_disk` also fdatasync.
void flush_output_files(AnalysisContext& context, bool sync_to_disk);
// End of the thread.
void close_output_files(AnalysisContext& context);
