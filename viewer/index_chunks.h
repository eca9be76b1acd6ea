#pragma once
// The index of a recording built on several threads: every part is cut
// into chunks at line ends; a first pass over all chunks at once counts
// their lines and rows (so each chunk knows where it begins: its line in
// the part, its first sample, whether the part's header is still open,
// and the examined line before it); a second pass reads each chunk's
// values with exactly that running state, so jumps across a chunk border
// and the checker's line numbers are what one pass from the start gives;
// the builder's thread joins the chunks in order (the bucket a border
// cuts, the gaps between block lines, the checkpoints) and hands them to
// the index as they come, so the picture still sharpens front to back.

#include "viewer/recording.h"
#include "viewer/recording_index.h"

#include <atomic>
#include <cstdint>

namespace viewer {

struct IndexOptions {
    uint64_t chunk_bytes = 8u << 20; // a chunk ends at the first line end after this many bytes
    int threads = 0;                 // 0: as many as the machine has, at most 8
};

// Reads the whole recording into `index` and finishes it (with the reason
// when a part cannot be read). Returns early, unfinished, once `stop` is set.
void build_index(const Recording& recording, RecordingIndex& index, const std::atomic<bool>& stop,
                 const IndexOptions& options = {});

} // namespace viewer
