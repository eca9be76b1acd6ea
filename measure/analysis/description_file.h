#pragma once
// Writing the description file beside a raw data file (the layout is in
// common/stream_description.h): a record appended at each stream start, and
// at each move aside of the raw data file the description moved with it and
// a "continued" record begun beside the new file, so that every part
// carries the records of the streams in it.

#include "common/stream_description.h"

#include <string>

// Appends `record` to the description file of `raw_data_file` (created when
// missing; a line a killed run left cut is ended first) and syncs it.
// "" when written; else the failure, naming the file and the system's text.
std::string append_stream_description(const std::string& raw_data_file, const StreamDescription& record);

// The raw data file `raw_data_file` has just been moved aside to `aside`:
// moves its description to the description of `aside` (when there is one)
// and begins the description of the new `raw_data_file` with `running`
// continued from block `next_block`. "" or the failure.
std::string follow_move_aside(const std::string& raw_data_file, const std::string& aside,
                              const StreamDescription& running, int64_t next_block);
