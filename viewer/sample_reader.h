#pragma once
// Reading samples back from the files: the lines of a range of samples are
// found through the checkpoints of the index and read again, with the
// checker's state (line numbers, previous values) exactly as in one pass
// over the whole part. Used where single samples matter: a close view, the
// exact markers, the export.

#include "viewer/line_walker.h"
#include "viewer/recording.h"
#include "viewer/recording_index.h"

#include <functional>

namespace viewer {

// Called for every examined line that belongs to [first, last): for a
// sample with its index, for a header line with the index of the sample
// after it. Return false to stop.
using SampleVisitor = std::function<bool(uint64_t sample, const ExaminedLine& line)>;

// Reads the samples [first, last) (as far as they are indexed) and the
// header lines among them. Raises std::system_error when reading fails.
void read_samples(const Recording& recording, const RecordingIndex& index, uint64_t first, uint64_t last,
                  const SampleVisitor& visit);

} // namespace viewer
