#pragma once
// The rows of a live plot at full rate, for spans finer than the buckets
// of PlotFeed: every row's time and the value of every series of the
// layout (NaN for a series not fed in that row).
//
// PlotSampleRing carries the rows from the analysis thread to the window
// thread, a block at a time: the producer writes a block's rows behind the
// write count and then stores the count with release; the reader loads it
// with acquire, copies the rows and stores its read count with release,
// which the producer loads with acquire before it writes over a row. A
// block that finds no room is left out whole (the buckets still hold it),
// so the reader sees a gap in time, never a torn row. The room is made
// when the stream begins (front-end thread, before the workers start), so
// nothing is allocated while streaming.
//
// PlotSamples is the reader's store: the last seconds of rows, in a ring
// sized by the stream's rate and bounded in memory (max_bytes). One thread.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class PlotSampleRing {
public:
    // Bytes the ring may take at most; it holds a few blocks of rows.
    static constexpr std::size_t max_bytes = 16u << 20;
    static constexpr std::size_t min_rows = 4096;
    static constexpr int blocks_of_room = 8;

    // Front-end thread, no worker running: room for about `blocks_of_room`
    // blocks of `rows_per_block` rows of `series` values (bounded by
    // max_bytes, a power of two), or none when `series` is 0.
    void reset(uint32_t stream, int series, int rows_per_block);
    uint32_t stream() const { return stream_; }
    int series() const { return series_; }
    std::size_t capacity() const { return capacity_; }

    // --- Producer ---
    // Whether `rows` more rows fit now; when they do, rows 0 .. rows-1
    // after the last published one may be written.
    bool begin_rows(int rows) {
        if (capacity_ == 0) return false;
        base_ = written_.load(std::memory_order_relaxed);
        return base_ - taken_.load(std::memory_order_acquire) + static_cast<uint64_t>(rows) <= capacity_;
    }
    float* values_of(int k) { return values_.data() + slot(k) * static_cast<std::size_t>(series_); }
    double& time_of(int k) { return times_[slot(k)]; }
    // Rows 0 .. rows-1 are written: the reader may take them.
    void publish(int rows) { written_.store(base_ + static_cast<uint64_t>(rows), std::memory_order_release); }

    // --- Consumer ---
    // Calls take(time, values) for every waiting row, oldest first; returns the rows taken.
    template <typename Take>
    std::size_t take_all(Take&& take) {
        const uint64_t taken = taken_.load(std::memory_order_relaxed);
        const uint64_t written = written_.load(std::memory_order_acquire);
        for (uint64_t r = taken; r < written; ++r) {
            const std::size_t at = static_cast<std::size_t>(r & (capacity_ - 1));
            take(times_[at], values_.data() + at * static_cast<std::size_t>(series_));
        }
        taken_.store(written, std::memory_order_release);
        return static_cast<std::size_t>(written - taken);
    }

private:
    std::size_t slot(int k) const {
        return static_cast<std::size_t>((base_ + static_cast<uint64_t>(k)) & (capacity_ - 1));
    }

    uint32_t stream_ = 0;
    int series_ = 0;
    std::size_t capacity_ = 0; // a power of two
    uint64_t base_ = 0;        // producer: the write count when its block began
    std::vector<double> times_;
    std::vector<float> values_; // [row * series + s]
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> taken_{0};
};

class PlotSamples {
public:
    static constexpr std::size_t max_bytes = 64u << 20;
    static constexpr double keep_seconds = 10.0;

    // Starts over for a stream of `series` series, one row every
    // `row_seconds` (0 when unknown: the memory bound alone sizes the ring).
    void reset(uint32_t stream, int series, double row_seconds);
    uint32_t stream() const { return stream_; }
    int series() const { return series_; }
    std::size_t capacity() const { return limit_; }
    std::size_t size() const { return size_; }
    std::size_t memory_bytes() const { return times_.size() * sizeof(double) + values_.size() * sizeof(float); }

    void add(double time, const float* values);

    bool empty() const { return size_ == 0; }
    double first_time() const { return empty() ? 0.0 : times_[slot(0)]; }
    double last_time() const { return empty() ? 0.0 : times_[slot(size_ - 1)]; }
    // The rows kept: row i (0 the oldest).
    double time(std::size_t i) const { return times_[slot(i)]; }
    float value(std::size_t i, int s) const {
        return values_[slot(i) * static_cast<std::size_t>(series_) + static_cast<std::size_t>(s)];
    }
    // The first row at or after t (size() when none).
    std::size_t first_at_or_after(double t) const;

private:
    std::size_t slot(std::size_t i) const { return (start_ + i) % times_.size(); }

    uint32_t stream_ = 0;
    int series_ = 0;
    std::size_t limit_ = 0; // rows at most
    std::size_t start_ = 0; // slot of the oldest row once the ring is full
    std::size_t size_ = 0;
    std::vector<double> times_;
    std::vector<float> values_; // [slot * series + s]
};
