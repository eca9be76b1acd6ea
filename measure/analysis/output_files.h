#pragma once
// Helpers of the print entries' output files shared by the per-row step and
// the end-of-block steps (print_entries.h has the operations themselves).

#include "common/file_error.h"
#include "measure/analysis/analysis_context.h"

// "MEASUREMENT STOPPED: Error %li when writing to output file %s: %s" at
// level 1, then run state 90.
void report_output_write_error(AnalysisContext& context, const PrintEntry& entry, const FileError& error);

// Writes `length` bytes, as they are (lines end with "\r\n" already), to the
// entry's output file in `run`, if it is open. False (after the report)
// when the write failed.
bool write_to_output_file(AnalysisContext& context, const PrintEntry& entry, PrintRun& run, const char* bytes,
                          std::size_t length);
// The same for `length` bytes built in the room the open output file gave
// (TextFile::write_room).
bool commit_to_output_file(AnalysisContext& context, const PrintEntry& entry, PrintRun& run, std::size_t length);
