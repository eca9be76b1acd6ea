/*
 * Fills a grid of statistics, one cell per pixel column and channel, for a stretch of the
 * recording. Zoomed in, it reads the rows themselves; zoomed out, it takes the columns the index
 * can answer and, while the index is unfinished, tries preview probes for the others. Each column
 * notes its source, and gaps are added as positions in columns. The value range is derived
 * afterwards from the filled cells.
 */
#include "viewer/plot_columns.h"

#include "viewer/line_rules.h"

#include "viewer/sample_reader.h"

#include <algorithm>
#include <cmath>

namespace viewer {

bool PlotColumns::value_range(int channel, float& low, float& high, bool without_flows) const {
    ChannelStats all;
    ChannelStats without;
    for (int x = 0; x < width; ++x) {
        const ChannelStats& one = cell(x, channel);
        all.merge(one);
        if (!without_flows || one.empty()) continue;
        // A cell keeps only its extremes, so when the maximum is an overflow just the minimum is
        // usable: 12 to 32767 adds 12 alone. With flows at both ends nothing is known of the
        // values between.
        const bool over = (one.flags & ChannelStats::has_overflow) && one.max == static_cast<float>(overflow_value);
        const bool under = (one.flags & ChannelStats::has_underflow) && one.min == static_cast<float>(underflow_value);
        if (over && under) continue;
        if (over) {
            if (one.min != static_cast<float>(overflow_value)) without.add_value(one.min);
        } else if (under) {
            if (one.max != static_cast<float>(underflow_value)) without.add_value(one.max);
        } else {
            without.merge(one);
        }
    }
    if (all.empty()) return false;
    // When no column yields a usable value, the range with the flows serves instead.
    const ChannelStats& used = without_flows && !without.empty() ? without : all;
    low = used.min;
    high = used.max;
    return true;
}

namespace {

void fill_from_preview(const Preview& preview, double first, double spp, int x, PlotColumns& columns) {
    const double begin = first + x * spp;
    const double end = begin + spp;
    // The search needs the probes in ascending order of first_sample. A probe goes whole to the
    // column its first sample falls in, so neighbouring columns do not share it.
    auto it = std::lower_bound(preview.probes.begin(), preview.probes.end(), begin,
                               [](const PreviewProbe& probe, double s) { return probe.first_sample < s; });
    for (; it != preview.probes.end() && it->first_sample < end; ++it) {
        for (int c = 0; c < columns.channels; ++c) {
            ChannelStats value = it->stats[c];
            value.max_jump = -1; // the preview tells no jumps
            value.flags &= ChannelStats::has_samples;
            columns.cells[x * columns.channels + c].merge(value);
        }
        columns.sources[x] = ColumnSource::preview;
    }
}

} // namespace

PlotColumns compute_plot_columns(const Recording& recording, const RecordingIndex& index, const Preview& preview,
                                 const ViewRange& range, int width) {
    PlotColumns columns;
    columns.width = std::max(width, 0);
    columns.channels = index.channels();
    columns.cells.assign(static_cast<std::size_t>(columns.width) * columns.channels, ChannelStats{});
    columns.sources.assign(columns.width, ColumnSource::none);
    if (columns.width == 0 || range.span() <= 0.0) return columns;
    const double spp = range.span() / columns.width;
    columns.samples_per_column = spp;
    const double first = range.first();
    // Read before the index is queried: should it finish in between, columns past the answered
    // ones can still get preview values instead of staying empty.
    const bool finished = index.finished();

    if (spp < static_cast<double>(Pyramid::base_size)) {
        columns.from_files = true;
        const uint64_t from = static_cast<uint64_t>(std::floor(first));
        const uint64_t to = static_cast<uint64_t>(std::ceil(range.last()));
        read_samples(recording, index, from, to, [&](uint64_t sample, const ExaminedLine& line) {
            // With first 10.5 and spp 2, sample 13 gives 1.25 and column 1; sample 10, fetched by
            // rounding down, gives -0.25 and is cut to column 0. When spp is below 1, columns that
            // no sample falls in keep the source none.
            const int x = static_cast<int>((static_cast<double>(sample) - first) / spp);
            if (x < 0 || x >= columns.width) return true;
            for (int c = 0; c < columns.channels; ++c) {
                ChannelStats& cell = columns.cells[x * columns.channels + c];
                const double v = line.values[c];
                // A header line adds no value to plot, yet its flows and jumps still mark the
                // cell.
                if (line.is_sample) cell.add_value(v);
                if (v == overflow_value) cell.flags |= ChannelStats::has_overflow;
                if (v == underflow_value) cell.flags |= ChannelStats::has_underflow;
                if (line.compared) cell.max_jump = std::max(cell.max_jump, truncated_magnitude(line.differences[c]));
            }
            columns.sources[x] = ColumnSource::exact;
            return true;
        });
    } else {
        const int inside = index.query_columns(first, spp, columns.width, columns.cells.data());
        std::fill(columns.sources.begin(), columns.sources.begin() + inside, ColumnSource::exact);
        if (!finished) {
            for (int x = inside; x < columns.width; ++x)
                fill_from_preview(preview, first, spp, x, columns);
        }
    }
    for (const Gap& gap : index.gaps(static_cast<uint64_t>(first), static_cast<uint64_t>(std::ceil(range.last())))) {
        // With first 100 and spp 50, a gap before sample 175 lands at 1.5, the middle of column 1.
        columns.gaps.emplace_back((static_cast<double>(gap.before_sample) - first) / spp, gap);
    }
    return columns;
}

} // namespace viewer
