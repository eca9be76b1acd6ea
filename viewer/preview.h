#pragma once
// Preview: a rough picture of a whole recording before it is indexed, from
// small probes read at even distances through its bytes. A probe's place
// in samples is estimated from the bytes per sample the probes show.

#include "viewer/channel_stats.h"
#include "viewer/recording.h"

#include <vector>

namespace viewer {

struct PreviewProbe {
    double first_sample = 0.0; // estimated
    std::vector<ChannelStats> stats;
};

struct Preview {
    std::vector<PreviewProbe> probes; // in order of their place
    double estimated_samples = 0.0;
};

// Reads `probes` pieces of `probe_bytes` each. Read failures leave probes out.
Preview make_preview(const Recording& recording, int probes = 2048, std::size_t probe_bytes = 8192);

} // namespace viewer
