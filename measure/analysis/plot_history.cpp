/*
 * Keeps one stream's plot buckets at several time resolutions and reduces a time span of them, or
 * of single rows, to the minimum and maximum per plot column. The history is laid out by reset,
 * which has to come before the first add of a stream; add then puts the same bucket into each
 * level, where it either widens the newest entry or takes a new ring slot. A draw picks one level
 * by its reach and bucket count, finds the span there by binary search and folds its buckets into
 * columns. Both column builders fill the same PlotColumns form, so a reader treats them alike.
 */
#include "measure/analysis/plot_history.h"

#include "common/contract.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Lows start at plus infinity and highs at minus infinity, so the first value replaces both, and a
// series without values stays recognisable by low > high.
constexpr float float_infinity = std::numeric_limits<float>::infinity();
// Marks a column without rows. It has to be tested with std::isnan, because NaN compares unequal
// even to itself.
constexpr double not_a_time = std::numeric_limits<double>::quiet_NaN();
// A level is good for a span while it has at most this many buckets per column.
constexpr std::size_t buckets_per_column = 4;
} // namespace

bool PlotColumns::has_rows(int column) const {
    return column >= 0 && column < count() && !std::isnan(time[static_cast<std::size_t>(column)]);
}

// A linear scan over the columns that have rows. The strict comparison leaves a tie with the
// earlier column.
int PlotColumns::nearest(double t) const {
    int best = -1;
    double distance = 0.0;
    for (int c = 0; c < count(); ++c) {
        if (!has_rows(c)) continue;
        const double d = std::abs(time[static_cast<std::size_t>(c)] - t);
        if (best < 0 || d < distance) {
            best = c;
            distance = d;
        }
    }
    return best;
}

std::size_t sample_columns(const PlotSamples& samples, double begin, double end, int count, PlotColumns& out) {
    const auto columns = static_cast<std::size_t>(std::max(count, 1));
    const auto series = static_cast<std::size_t>(samples.series());
    out.series = samples.series();
    out.stream_channels = 0;
    out.level = -1;
    out.time.assign(columns, not_a_time);
    out.low.assign(columns * series, float_infinity);
    out.high.assign(columns * series, -float_infinity);
    out.overflows.clear();
    out.underflows.clear();
    std::vector<double> first(columns, 0.0);
    std::vector<double> last(columns, 0.0);
    // The rows have to be in ascending time: the loop starts at the first row of the span and
    // stops at the first one past its end.
    const std::size_t from = samples.first_at_or_after(begin);
    const double width = (end - begin) / static_cast<double>(columns);
    std::size_t rows = 0;
    for (std::size_t i = from; i < samples.size() && samples.time(i) <= end; ++i, ++rows) {
        const double t = samples.time(i);
        // A row exactly at `end` would fall one past the last column, so it is clamped: with begin
        // 0, end 1 and 10 columns, t = 1 gives 10 and lands in column 9.
        const auto c = std::min(columns - 1, static_cast<std::size_t>(std::max(0.0, (t - begin) / width)));
        if (std::isnan(out.time[c])) first[c] = t;
        last[c] = t;
        out.time[c] = 0.5 * (first[c] + last[c]);
        for (std::size_t s = 0; s < series; ++s) {
            const float v = samples.value(i, static_cast<int>(s));
            // A NaN leaves the extremes alone, but its row has already set the column's time and
            // is counted in the result. A column can thus have rows and still show low > high for
            // a series.
            if (std::isnan(v)) continue;
            out.low[c * series + s] = std::min(out.low[c * series + s], v);
            out.high[c * series + s] = std::max(out.high[c * series + s], v);
        }
    }
    return rows;
}

void PlotHistory::reset(const PlotLayout& layout) {
    layout_ = layout;
    levels_.assign(levels, Level{});
    const std::size_t series = layout_.series.size();
    const auto stream = static_cast<std::size_t>(layout_.stream_channels);
    // The width divides times in add_to, so a layout without a positive bucket width gets the
    // default. From 1 ms, the factor of 4 gives 4 ms, 16 ms and so on up to 16.384 s at level 7.
    double width = layout_.bucket_seconds > 0.0 ? layout_.bucket_seconds : PlotFeed::default_bucket_seconds;
    for (Level& level : levels_) {
        level.width = width;
        width *= level_factor;
        level.index.resize(level_capacity);
        level.first.resize(level_capacity);
        level.last.resize(level_capacity);
        level.low.resize(level_capacity * series);
        level.high.resize(level_capacity * series);
        level.overflows.resize(level_capacity * stream);
        level.underflows.resize(level_capacity * stream);
    }
}

void PlotHistory::add(const PlotBucket& bucket) {
    // The levels are sized and indexed by the series and channel counts of the current layout, so
    // a bucket of another stream would be filed under the wrong series.
    MEASURE_CHECK(bucket.stream == layout_.stream, "a plot keeps the buckets of its own stream");
    for (Level& level : levels_)
        add_to(level, bucket);
}

void PlotHistory::add_to(Level& level, const PlotBucket& bucket) {
    const std::size_t series = layout_.series.size();
    const auto stream = static_cast<std::size_t>(layout_.stream_channels);
    // Buckets are numbered by their first row's time: one starting at 0.0071 s has index 7 at 1 ms
    // width and index 1 at 4 ms, where it joins one that started at 0.0052 s.
    const auto index = static_cast<int64_t>(std::floor(bucket.first_time / level.width));
    std::size_t slot = 0;
    // An index below the newest one is merged too, which keeps the indexes within a level strictly
    // rising.
    if (level.size > 0 && index <= level.index[level.slot(level.size - 1)]) {
        slot = level.slot(level.size - 1);
        level.last[slot] = std::max(level.last[slot], bucket.last_time);
        for (std::size_t s = 0; s < series; ++s) {
            float& low = level.low[slot * series + s];
            float& high = level.high[slot * series + s];
            low = std::min(low, bucket.low[s]);
            high = std::max(high, bucket.high[s]);
        }
        for (std::size_t j = 0; j < stream; ++j) {
            level.overflows[slot * stream + j] += bucket.overflows[j];
            level.underflows[slot * stream + j] += bucket.underflows[j];
        }
        return;
    }
    // When the ring is full the oldest bucket gives way, and the slot computed below is the one it
    // held. Each array of that slot is overwritten, so no old extremes or counts remain. `dropped`
    // tells columns() that the level may no longer reach back to the stream's start.
    if (level.size == level.index.size()) {
        level.start = (level.start + 1) % level.index.size();
        --level.size;
        level.dropped = true;
    }
    slot = level.slot(level.size);
    ++level.size;
    level.index[slot] = index;
    level.first[slot] = bucket.first_time;
    level.last[slot] = bucket.last_time;
    std::copy_n(bucket.low.begin(), series, level.low.begin() + static_cast<std::ptrdiff_t>(slot * series));
    std::copy_n(bucket.high.begin(), series, level.high.begin() + static_cast<std::ptrdiff_t>(slot * series));
    std::copy_n(bucket.overflows.begin(), stream, level.overflows.begin() + static_cast<std::ptrdiff_t>(slot * stream));
    std::copy_n(bucket.underflows.begin(), stream,
                level.underflows.begin() + static_cast<std::ptrdiff_t>(slot * stream));
}

double PlotHistory::last_time() const {
    if (empty()) return 0.0;
    const Level& level = levels_[0];
    return level.last[level.slot(level.size - 1)];
}

double PlotHistory::first_time() const {
    if (empty()) return 0.0;
    // The coarsest level takes the most time to fill, so it is the one that reaches back furthest.
    const Level& level = levels_.back();
    return level.first[level.slot(0)];
}

// Binary search, relying on last times that do not fall from one logical bucket to the next. A
// bucket ending exactly at `t` counts as found; when all end earlier, the result is level.size.
std::size_t PlotHistory::first_ending_after(const Level& level, double t) {
    std::size_t low = 0;
    std::size_t high = level.size;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (level.last[level.slot(middle)] < t) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void PlotHistory::columns(double begin, double end, int count, PlotColumns& out) const {
    const int columns = std::max(1, count);
    const std::size_t series = layout_.series.size();
    const auto stream = static_cast<std::size_t>(layout_.stream_channels);
    const auto cells = static_cast<std::size_t>(columns);
    out.series = static_cast<int>(series);
    out.stream_channels = layout_.stream_channels;
    out.time.assign(cells, not_a_time);
    out.low.assign(cells * series, float_infinity);
    out.high.assign(cells * series, -float_infinity);
    out.overflows.assign(cells * stream, 0);
    out.underflows.assign(cells * stream, 0);
    out.level = 0;
    // The output already has its full size here, so an empty history or an empty span gives
    // `count` columns without rows.
    if (empty() || !(end > begin)) return;

    // The finest level that reaches back to `begin` with few enough buckets.
    std::size_t chosen = levels_.size() - 1;
    // With 800 columns the limit is 3200 buckets: a dense span of 4 s holds about 4000 at 1 ms, so
    // level 1 with about 1000 is taken if it still covers `begin`. When no level meets both
    // conditions, the coarsest stays chosen.
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        const Level& level = levels_[l];
        if (level.size == 0) continue;
        const bool covers = !level.dropped || level.first[level.slot(0)] <= begin;
        const std::size_t from = first_ending_after(level, begin);
        const std::size_t upto = first_ending_after(level, end);
        if (covers && upto - from <= buckets_per_column * cells) {
            chosen = l;
            break;
        }
    }
    out.level = static_cast<int>(chosen);
    const Level& level = levels_[chosen];
    std::vector<double> earliest(cells, 0.0);
    std::vector<double> latest(cells, 0.0);
    const double column_width = (end - begin) / columns;
    for (std::size_t b = first_ending_after(level, begin); b < level.size; ++b) {
        const std::size_t slot = level.slot(b);
        if (level.first[slot] > end) break;
        const double middle = 0.5 * (level.first[slot] + level.last[slot]);
        // A bucket goes whole into the column of its middle, so its counts are added once. One
        // that straddles an edge of the span can have its middle outside, and the clamp puts it
        // into the first or last column.
        const auto c = static_cast<std::size_t>(
            std::clamp(static_cast<int>(std::floor((middle - begin) / column_width)), 0, columns - 1));
        // The first bucket of a column sets both bounds; taking the minimum with the initial 0.0
        // would pull the column's time towards zero.
        if (std::isnan(out.time[c])) {
            earliest[c] = level.first[slot];
            latest[c] = level.last[slot];
        } else {
            earliest[c] = std::min(earliest[c], level.first[slot]);
            latest[c] = std::max(latest[c], level.last[slot]);
        }
        out.time[c] = 0.5 * (earliest[c] + latest[c]);
        for (std::size_t s = 0; s < series; ++s) {
            out.low[c * series + s] = std::min(out.low[c * series + s], level.low[slot * series + s]);
            out.high[c * series + s] = std::max(out.high[c * series + s], level.high[slot * series + s]);
        }
        for (std::size_t j = 0; j < stream; ++j) {
            out.overflows[c * stream + j] += level.overflows[slot * stream + j];
            out.underflows[c * stream + j] += level.underflows[slot * stream + j];
        }
    }
}
