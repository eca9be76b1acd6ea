#pragma once
// Markers: the places the checker reports, found exactly: a jump where a
// column's truncated difference to the previous examined line is greater
// than its threshold (never in line 1 of a part), an overflow where a value
// is 32767, an underflow where it is -32767. The pyramid tells which
// buckets can hold one; only those are read again.

#include "viewer/recording.h"
#include "viewer/recording_index.h"

#include <functional>
#include <string>
#include <vector>

namespace viewer {

enum class MarkerKind { jump, overflow, underflow };

struct Marker {
    MarkerKind kind = MarkerKind::jump;
    uint64_t sample = 0;
    int channel = 0;
    uint32_t part = 0;
    int64_t line = 0; // the checker's line number in the part
    double value = 0.0;
    double difference = 0.0; // for a jump
};

// Thresholds per channel; channels beyond the list have no jump test.
struct JumpThresholds {
    std::vector<double> values;
    bool tests(int channel) const { return static_cast<std::size_t>(channel) < values.size(); }
};

// Reads thresholds as typed: numbers separated by '_', blanks, ';' or ','
// (empty pieces skipped), each read leniently like the checker reads them.
JumpThresholds parse_thresholds(const std::string& text);

// The markers of samples [first, last), in order of samples and channels,
// at most `limit` of them (`more` tells whether there were more).
std::vector<Marker> find_markers(const Recording& recording, const RecordingIndex& index,
                                 const JumpThresholds& thresholds, uint64_t first, uint64_t last, std::size_t limit,
                                 bool* more = nullptr);

// Calls `take` for every marker of samples [first, last), in the same order;
// `take` returns false to stop. The way find_markers and count_markers see them.
using MarkerVisitor = std::function<bool(const Marker& marker)>;
void visit_markers(const Recording& recording, const RecordingIndex& index, const JumpThresholds& thresholds,
                   uint64_t first, uint64_t last, const MarkerVisitor& take);

// What the checker counts over the whole recording, summed over its parts:
// jumps ((line, channel) pairs) and over- and underflows, per channel with
// a threshold (the checker examines only those columns).
struct MarkerCounts {
    int64_t jumps = 0;
    std::vector<int64_t> overflows;
    std::vector<int64_t> underflows;
};
MarkerCounts count_markers(const Recording& recording, const RecordingIndex& index, const JumpThresholds& thresholds);

} // namespace viewer
