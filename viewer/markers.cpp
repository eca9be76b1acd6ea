/*
 * Finds markers in two steps: the statistics of the index rule out buckets that cannot hold one,
 * then the rows of the remaining buckets are read from the recording and tested value by value.
 * Listing and counting both run through visit_markers and differ in the callback they give it,
 * whose false return ends the search.
 */
#include "viewer/markers.h"

#include "kolvex/lenient_number.h"
#include "viewer/line_rules.h"
#include "viewer/sample_reader.h"

namespace viewer {

// The position in the list is the channel. "100_ 200;;50" gives 100, 200, 50, so an empty piece
// does not hold a channel's place, and "1,5" is two thresholds.
JumpThresholds parse_thresholds(const std::string& text) {
    JumpThresholds thresholds;
    std::size_t i = 0;
    auto is_separator = [](char c) { return c == '_' || c == ' ' || c == ';' || c == ',' || c == '\t'; };
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        if (end > i) thresholds.values.push_back(read_lenient_double(std::string_view(text).substr(i, end - i)));
        i = end;
    }
    return thresholds;
}

namespace {

// Flows count in every channel, jumps only where there is a threshold. True is no promise: the
// bucket may reach past the wanted samples, so the rows still decide.
bool bucket_may_hold(const ChannelStats* bucket, int channels, const JumpThresholds& thresholds) {
    for (int c = 0; c < channels; ++c) {
        if (bucket[c].flags & (ChannelStats::has_overflow | ChannelStats::has_underflow)) return true;
        if (thresholds.tests(c) && bucket[c].jumps_above(thresholds.values[c])) return true;
    }
    return false;
}

} // namespace

void visit_markers(const Recording& recording, const RecordingIndex& index, const JumpThresholds& thresholds,
                   uint64_t first, uint64_t last, const MarkerVisitor& take) {
    const int n = index.channels();
    last = std::min(last, index.sample_count());
    if (first >= last) return;
    const uint64_t first_bucket = first >> Pyramid::base_shift;
    // last is exclusive, so the bucket of last - 1 is the final one needed; the return above keeps
    // last - 1 from wrapping at 0.
    const uint64_t end_bucket = ((last - 1) >> Pyramid::base_shift) + 1;
    const std::vector<ChannelStats> stats = index.base_stats(first_bucket, end_bucket);
    bool stopped = false;
    auto visit = [&](uint64_t sample, const ExaminedLine& line) {
        for (int c = 0; c < n && !stopped; ++c) {
            const double v = line.values[c];
            Marker marker{MarkerKind::jump, sample, c, line.part, line.line, v, line.differences[c]};
            // With a threshold of 100 a difference of 100.9 is cut to 100 and gives no marker,
            // while -101 does.
            if (line.compared && thresholds.tests(c) &&
                static_cast<double>(truncated_magnitude(line.differences[c])) > thresholds.values[c]) {
                stopped = !take(marker);
            }
            // One value can give a jump and then a flow marker, unless the visitor stopped at the
            // jump.
            if (!stopped && (v == overflow_value || v == underflow_value)) {
                marker.kind = v > 0 ? MarkerKind::overflow : MarkerKind::underflow;
                stopped = !take(marker);
            }
        }
        return !stopped;
    };
    // Runs of buckets that may hold a marker are read in one go.
    uint64_t b = 0;
    const uint64_t buckets = stats.size() / static_cast<std::size_t>(n);
    while (b < buckets && !stopped) {
        if (!bucket_may_hold(&stats[b * n], n, thresholds)) {
            ++b;
            continue;
        }
        uint64_t run_end = b + 1;
        while (run_end < buckets && bucket_may_hold(&stats[run_end * n], n, thresholds))
            ++run_end;
        // The outer buckets may reach past the request, so the run is clipped to [first, last).
        const uint64_t from = std::max(first, (first_bucket + b) << Pyramid::base_shift);
        const uint64_t to = std::min(last, (first_bucket + run_end) << Pyramid::base_shift);
        read_samples(recording, index, from, to, visit);
        b = run_end;
    }
}

std::vector<Marker> find_markers(const Recording& recording, const RecordingIndex& index,
                                 const JumpThresholds& thresholds, uint64_t first, uint64_t last, std::size_t limit,
                                 bool* more) {
    std::vector<Marker> markers;
    bool full = false;
    visit_markers(recording, index, thresholds, first, last, [&](const Marker& marker) {
        // Only a marker beyond the limit sets the flag, so exactly limit markers report no more.
        if (markers.size() == limit) {
            full = true;
            return false;
        }
        markers.push_back(marker);
        return true;
    });
    if (more != nullptr) *more = full;
    return markers;
}

MarkerCounts count_markers(const Recording& recording, const RecordingIndex& index, const JumpThresholds& thresholds) {
    MarkerCounts counts;
    const std::size_t examined = std::min<std::size_t>(thresholds.values.size(), index.channels());
    counts.overflows.assign(examined, 0);
    counts.underflows.assign(examined, 0);
    visit_markers(recording, index, thresholds, 0, index.sample_count(), [&](const Marker& marker) {
        const std::size_t c = static_cast<std::size_t>(marker.channel);
        if (marker.kind == MarkerKind::jump) {
            ++counts.jumps;
        } else if (c < examined) {
            // Flows of channels without a threshold arrive here too and are left out; jumps need
            // no such test because visit_markers makes none for those channels.
            ++(marker.kind == MarkerKind::overflow ? counts.overflows : counts.underflows)[c];
        }
        return true;
    });
    return counts;
}

} // namespace viewer
