#pragma once
// PlotColumns: what a view of `width` pixel columns shows of each channel:
// the smallest and largest value per column, with the jump and overflow
// information, taken from the pyramid where a column covers many samples,
// from the files themselves where it covers few, and from the preview where
// the recording is not indexed yet.

#include "viewer/channel_stats.h"
#include "viewer/preview.h"
#include "viewer/recording.h"
#include "viewer/recording_index.h"
#include "viewer/view_range.h"

#include <vector>

namespace viewer {

enum class ColumnSource : uint8_t { none, exact, preview };

struct PlotColumns {
    int width = 0;
    int channels = 0;
    double samples_per_column = 0.0;
    bool from_files = false;                  // single samples were read
    std::vector<ChannelStats> cells;          // width × channels, column-major
    std::vector<ColumnSource> sources;        // per column
    std::vector<std::pair<double, Gap>> gaps; // column position (may be fractional) and gap

    const ChannelStats& cell(int column, int channel) const { return cells[column * channels + channel]; }
    // The smallest and largest value of a channel over all columns; false when empty.
    // With `without_flows`, the range leaves out over- and underflow values
    // (32767, -32767), so a few of them do not flatten the signal: a column
    // that holds one gives only its other end (and nothing when that is a
    // flow too); when every column does, the range keeps them.
    bool value_range(int channel, float& low, float& high, bool without_flows = false) const;
};

PlotColumns compute_plot_columns(const Recording& recording, const RecordingIndex& index, const Preview& preview,
                                 const ViewRange& range, int width);

} // namespace viewer
