#pragma once
// The run counters of a stream. Each is written by one thread (the first four
// by the measurement thread, the last two by the analysis thread) and read
// without a lock by the status refresh; relaxed atomics make those reads safe.

#include <atomic>
#include <cstdint>

struct RunCounters {
    std::atomic<double> blocks_got{0.0};
    std::atomic<double> points_got{0.0};
    std::atomic<double> blocks_with_overflows{0.0};
    std::atomic<double> last_block_time{0.0};
    std::atomic<double> blocks_worked_up{0.0};
    std::atomic<double> points_worked_up{0.0};
    // Values per channel the unit lost, counted from the block times by the
    // measurement thread (BlockTimeLosses); -1 while nothing can be known.
    std::atomic<int64_t> values_lost{-1};

    // All to 0 (the values lost to unknown); only while no worker thread runs.
    void clear_counters();
};

// Adds to a counter that only the calling thread writes.
inline void add_to(std::atomic<double>& counter, double amount) {
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}
inline double read(const std::atomic<double>& counter) {
    return counter.load(std::memory_order_relaxed);
}
