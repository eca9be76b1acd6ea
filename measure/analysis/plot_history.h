#pragma once
// PlotHistory: what a live plot keeps of one stream's buckets (PlotFeed),
// and the columns it draws. The buckets go into several levels at once,
// each with buckets four times as wide as the one below and room for the
// same number of them, so the finest level holds the last seconds sample by
// sample and the coarsest the last hours. Every level keeps the smallest
// and largest value of its rows, so whichever level a span is drawn from, a
// single-sample spike is in it. Slow streams fill the levels sparsely: a
// bucket holds whatever rows it got, and a level only drops buckets when it
// is full. No toolkit; used by one thread.

#include "measure/analysis/plot_feed.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A span cut into columns (for pixel columns of a plot). Empty columns
// have no time (NaN); a series without a value in a column has low > high.
struct PlotColumns {
    int series = 0;
    int stream_channels = 0;
    int level = 0;            // the history level they came from
    std::vector<double> time; // middle of the column's rows
    std::vector<float> low;   // [column * series + s]
    std::vector<float> high;
    std::vector<int32_t> overflows; // [column * stream_channels + j]
    std::vector<int32_t> underflows;

    int count() const { return static_cast<int>(time.size()); }
    bool has_rows(int column) const;
    float low_of(int column, int s) const { return low[index(column, s)]; }
    float high_of(int column, int s) const { return high[index(column, s)]; }
    // The non-empty column whose time lies nearest `t`, or -1.
    int nearest(double t) const;

private:
    std::size_t index(int column, int s) const {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(series) + static_cast<std::size_t>(s);
    }
};

// The rows of `samples` in [begin, end] in `count` columns, as the history
// gives them (level -1; no over- or underflow counts), and how many rows
// lie in the span.
std::size_t sample_columns(const PlotSamples& samples, double begin, double end, int count, PlotColumns& out);

class PlotHistory {
public:
    static constexpr int levels = 8;
    static constexpr int level_factor = 4;
    static constexpr std::size_t level_capacity = 4096;

    // Starts over with the series of a new stream.
    void reset(const PlotLayout& layout);
    const PlotLayout& layout() const { return layout_; }
    // A bucket of the layout's stream; one that begins in the last bucket
    // of a level (a block's end cut it) is merged into that one.
    void add(const PlotBucket& bucket);

    bool empty() const { return levels_.empty() || levels_[0].size == 0; }
    double last_time() const;  // of the newest row, 0 when empty
    double first_time() const; // of the oldest row still kept
    int series() const { return static_cast<int>(layout_.series.size()); }

    // The rows of [begin, end] in `count` columns, from the finest level
    // that still covers `begin` and has at most a few buckets per column.
    void columns(double begin, double end, int count, PlotColumns& out) const;

private:
    struct Level {
        double width = 0.0;
        std::size_t start = 0; // ring position of the oldest bucket
        std::size_t size = 0;
        bool dropped = false; // buckets were dropped for room
        std::vector<int64_t> index;
        std::vector<double> first;
        std::vector<double> last;
        std::vector<float> low; // [slot * series + s]
        std::vector<float> high;
        std::vector<int32_t> overflows; // [slot * stream_channels + j]
        std::vector<int32_t> underflows;
        std::size_t slot(std::size_t logical) const { return (start + logical) % index.size(); }
    };
    void add_to(Level& level, const PlotBucket& bucket);
    // The first bucket (logical) whose last row is at or after t.
    static std::size_t first_ending_after(const Level& level, double t);

    PlotLayout layout_;
    std::vector<Level> levels_;
};
