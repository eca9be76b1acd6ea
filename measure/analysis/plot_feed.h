#pragma once
// PlotFeed: every sample of a stream, boiled down for a live plot. The
// analysis thread keeps, for each series the plot shows (of the values of
// the stream and computed channels and the moving averages of those with an
// action), the smallest and the largest value of the rows of one time
// bucket (1 ms of row time), and hands the bucket over when the next one
// begins or the block ends. So a spike of a single sample survives in the
// bucket's minimum or maximum however far the plot zooms out, and a slow
// stream (one row per block) is handed over at each of its readings.
//
// Threads: the front-end thread lays out the series (begin_stream) before
// the workers start, the analysis thread finds their sources in its stream
// state (take_sources) when it starts; it is the only producer and the
// window thread the only consumer of a single-producer single-consumer ring
// (release store of the write count after the bucket, acquire load by the
// reader, and the other way round for the read count); both roles are
// checked once per block and per bucket, and taken anew at each
// begin_stream. No lock, no
// allocation while streaming. When the reader falls a full ring behind, the
// producer keeps widening its open bucket instead of dropping it: the plot
// then gets one wider bucket, never a hole.
//
// Once the reader asked for them (ask_for_samples, before the stream), the
// rows themselves go to a PlotSampleRing too, a block at a time, for the
// spans finer than a bucket.

#include "common/contract.h"
#include "common/moving_average.h"
#include "measure/acquisition/block_queue.h"
#include "measure/analysis/plot_samples.h"
#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int max_plot_series = 40;

enum class PlotSeriesKind { value, mav };

// One plotted series, named as the configuration names its channel.
struct PlotSeries {
    std::string name; // NAME of the entry ("channel N" when it has none)
    std::string unit; // UNIT of the entry (empty when it has none)
    int channel = 0;  // index of the channel entry
    PlotSeriesKind kind = PlotSeriesKind::value;
    int stream_position = -1; // position in the stream for a stream channel, else -1
    bool shown = false;       // fed from the start: the values of the stream channels
    // "NAME [UNIT]" or "NAME MAV [UNIT]".
    std::string label() const;
};

// The series of one stream, in the order of the buckets' low and high.
struct PlotLayout {
    uint32_t stream = 0; // counts the streams of the program run, from 1
    int stream_channels = 0;
    std::vector<PlotSeries> series; // at most max_plot_series
    int left_out = 0;               // series beyond max_plot_series, not fed
    double bucket_seconds = 0.0;
    double row_seconds = 0.0;        // the sampling interval, 0 when unknown
    double start_wall_seconds = 0.0; // wall clock (seconds since 1970) at the stream's start, 0 when unknown
};

// The rows of one bucket: per series the smallest and largest value (NaN
// never enters, an infinity does; a series not fed has low > high), per
// stream channel the over- and underflows counted in these rows.
struct PlotBucket {
    uint32_t stream = 0;
    int64_t index = 0;       // floor(first_time / bucket_seconds)
    double first_time = 0.0; // run clock seconds of the bucket's first and last row
    double last_time = 0.0;
    int32_t rows = 0;
    std::array<float, max_plot_series> low{};
    std::array<float, max_plot_series> high{};
    std::array<int32_t, max_stream_channels> overflows{};
    std::array<int32_t, max_stream_channels> underflows{};
};

class PlotFeed {
public:
    static constexpr std::size_t capacity = 4096; // buckets: 4 s of 1 ms buckets
    static constexpr double default_bucket_seconds = 0.001;

    explicit PlotFeed(double bucket_seconds = default_bucket_seconds);
    PlotFeed(const PlotFeed&) = delete;
    PlotFeed& operator=(const PlotFeed&) = delete;

    // Front-end thread, after the stream's channel entries exist and before
    // the workers start: the series of the new stream (its layout).
    // `row_seconds` is the sampling interval (0 when unknown).
    void begin_stream(const Configuration& config, const BlockQueue& queue, double row_seconds = 0.0);
    // Front-end thread: the layout of the last begin_stream.
    const PlotLayout& layout() const { return layout_; }

    // --- Producer (analysis thread) ---
    // At the thread's start, before the first block: where the series of
    // the last begin_stream are read, in the stream as `state` (made from
    // the same configuration).
    void take_sources(const StreamState& state);
    // A filled block begins: its row k lies at the row time
    // start + (k + 1) * (end - start) / count.
    void begin_block(const RawBlock& block);
    // Row k of the block, after the channels were evaluated. Four values
    // (two sums) at a time go into vector lanes straight from their
    // entries and meet the bucket's extremes there; a NaN never enters.
    // The lists are padded to whole groups with sources that read NaN.
    void take_row(int row) {
        if (row >= boundary_row_) cross_boundary(row);
        for (int i = 0; i < value_count_; i += 4)
            min_max_4(i);
        for (int m = 0; m < mav_count_; m += 2)
            min_max_2(m);
        if (sampling_) sample_row(row);
    }
    // The block's last row was taken: the open bucket is handed over.
    void end_block();
    // Between blocks: hands over a bucket that found the ring full at its
    // block's end. True when nothing waits any more.
    bool hand_over_waiting();

    // --- Consumer (window thread) ---
    // False when no bucket is waiting.
    bool pop(PlotBucket& bucket);
    // The series the reader shows (bit s for series s) of stream `stream`;
    // the producer feeds those from its next bucket on. A stream channel's
    // value that is its raw sample costs next to nothing and is always fed.
    void set_wanted(uint32_t stream, uint64_t series);
    // Front-end thread, before a stream begins: the reader wants the rows
    // themselves too (samples()), from the next stream on.
    void ask_for_samples() { samples_asked_ = true; }
    PlotSampleRing& samples() { return samples_; }
    // Buckets that had to be widened because the reader was a ring behind.
    uint64_t widened() const { return widened_.load(std::memory_order_relaxed); }

    double bucket_seconds() const { return bucket_seconds_; }

private:
    void min_max_4(int i) {
        const auto k = static_cast<std::size_t>(i);
#if defined(__SSE2__)
        const __m128 now = _mm_setr_ps(*values_[k], *values_[k + 1], *values_[k + 2], *values_[k + 3]);
        _mm_store_ps(value_low_.data() + k, _mm_min_ps(now, _mm_load_ps(value_low_.data() + k)));
        _mm_store_ps(value_high_.data() + k, _mm_max_ps(now, _mm_load_ps(value_high_.data() + k)));
#else
        for (std::size_t j = k; j < k + 4; ++j) {
            const float now = *values_[j];
            value_low_[j] = now < value_low_[j] ? now : value_low_[j];
            value_high_[j] = now > value_high_[j] ? now : value_high_[j];
        }
#endif
    }
    // The running sum of a full window, else NaN (and the row's average is taken aside).
    double full_sum(int m) {
        const MovingAverage& mav = *mav_sources_[static_cast<std::size_t>(m)];
        if (mav.is_full()) return mav.sum();
        take_filling_mav(m);
        return std::numeric_limits<double>::quiet_NaN();
    }
    void min_max_2(int m) {
        const auto k = static_cast<std::size_t>(m);
        const double a = full_sum(m);
        const double b = full_sum(m + 1);
#if defined(__SSE2__)
        const __m128d now = _mm_setr_pd(a, b);
        _mm_store_pd(sum_low_.data() + k, _mm_min_pd(now, _mm_load_pd(sum_low_.data() + k)));
        _mm_store_pd(sum_high_.data() + k, _mm_max_pd(now, _mm_load_pd(sum_high_.data() + k)));
#else
        sum_low_[k] = a < sum_low_[k] ? a : sum_low_[k];
        sum_high_[k] = a > sum_high_[k] ? a : sum_high_[k];
        sum_low_[k + 1] = b < sum_low_[k + 1] ? b : sum_low_[k + 1];
        sum_high_[k + 1] = b > sum_high_[k + 1] ? b : sum_high_[k + 1];
#endif
    }
    // A window still filling (the stream's first rows, or after it was
    // emptied) has no fixed count: its rows are averaged one by one.
    void take_filling_mav(int m);
    void sample_row(int row);
    void fill_unfed_rows(int from);
    void feed_wanted_from(uint64_t wanted, int row);
    void sample_raw_rows();
    void cross_boundary(int row);
    void take_raw_rows(int from, int to);
    void feed_wanted(uint64_t wanted);
    void start_bucket(int row, double time);
    void clear_open();
    bool hand_over(int last_row);
    double row_time(int row) const {
        return block_start_ + (row + 1) * row_step_;
    }

    const double bucket_seconds_;
    PlotLayout layout_;

    // Producer state. Values that are not the raw sample are read from
    // their entries row by row; a stream channel's value that is its raw
    // sample is taken from the block's rows when the bucket is handed over.
    // A full moving average divides a running sum by a fixed count, so the
    // extremes of the sum give those of the average.
    static constexpr std::size_t lanes = max_plot_series + 4; // room for the last group of four
    std::array<const float*, lanes> values_{};
    std::array<int, max_plot_series> value_series_{}; // bucket position
    int value_count_ = 0;
    alignas(16) std::array<float, lanes> value_low_{};
    alignas(16) std::array<float, lanes> value_high_{};
    std::array<const MovingAverage*, lanes> mav_sources_{};
    std::array<int, max_plot_series> mav_series_{};
    int mav_count_ = 0;
    alignas(16) std::array<double, lanes> sum_low_{};
    alignas(16) std::array<double, lanes> sum_high_{};
    std::array<double, lanes> average_low_{};
    std::array<double, lanes> average_high_{};
    // Per series: what it reads (null for a raw sample).
    std::array<const float*, max_plot_series> series_values_{};
    std::array<const MovingAverage*, max_plot_series> series_mavs_{};
    uint64_t fed_ = 0;                                     // the series the lists hold
    std::atomic<uint64_t> wanted_{0};                      // set by the reader
    std::array<int, max_stream_channels> raw_series_{};    // bucket position
    std::array<int, max_stream_channels> raw_positions_{}; // stream position
    int raw_count_ = 0;
    std::array<int, max_plot_series> series_channels_{};     // per series: its channel, or -1 for a raw sample
    std::array<int, max_stream_channels> stream_channels_{}; // per stream position: its channel entry, or -1
    std::array<const ChannelRun*, max_stream_channels> stream_entries_{};
    std::array<int32_t, max_stream_channels> overflows_at_start_{};
    std::array<int32_t, max_stream_channels> underflows_at_start_{};
    PlotBucket open_;
    bool open_has_rows_ = false;
    int first_row_ = 0;    // of the open bucket in this block
    int boundary_row_ = 0; // the first row that may lie in the next bucket
    double block_start_ = 0.0;
    double row_step_ = 0.0;
    int block_rows_ = 0;
    const int16_t* block_samples_ = nullptr;
    int block_channels_ = 0;

    bool samples_asked_ = false; // front-end thread only
    PlotSampleRing samples_;
    bool sampling_ = false; // the rows of this block go to samples_

    std::unique_ptr<PlotBucket[]> ring_; // capacity buckets (some MB: not on a stack)
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> widened_{0};
    ThreadRole producer_; // the analysis thread of the stream
    ThreadRole consumer_; // the window thread
};
