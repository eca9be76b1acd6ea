#pragma once
// The samples of a range as CSV: a header line with the time column and the
// channel names, then one line per sample. The time is the sample's time in
// seconds within its stream, from the block lines; a recording without
// block lines gets the sample number instead.

#include "viewer/recording.h"
#include "viewer/recording_index.h"

#include <string>

namespace viewer {

// Writes samples [first, last) to `path`. On failure: false and the reason in `error`.
bool export_csv(const Recording& recording, const RecordingIndex& index, uint64_t first, uint64_t last,
                const std::string& path, std::string& error);

} // namespace viewer
