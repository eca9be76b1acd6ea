#pragma once
// One simulated DrDAQ unit: the state behind a handle. It paces samples in
// real time (one per sample interval since Run on the monotonic clock) or
// fast (every fetch fills the room it is given), keeps a buffer of the value
// count given to Run and counts the values that overflowed it, and injects
// the faults of its specification.

#include "measure/acquisition/simulator/sim_plug.h"
#include "measure/acquisition/simulator/sim_spec.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SimulatedUnit {
public:
    // `plug` is shared by the units of one specification (see SimPlug).
    SimulatedUnit(std::shared_ptr<const SimSpec> spec, std::shared_ptr<SimPlug> plug);

    int32_t close();
    int32_t get_single(int32_t channel, int16_t* value, uint16_t* overflow);
    int32_t set_interval(uint32_t* block_us, uint32_t samples_per_block, const int32_t* channels,
                         int16_t channel_count);
    int32_t run(uint32_t value_count, int32_t method);
    int32_t ready(int16_t* ready);
    int32_t get_values(int16_t* buffer, uint32_t* values_per_channel, uint16_t* overflow_mask, uint32_t* trigger_index);
    int32_t stop();

    uint64_t lost_values() const;
    // Samples per channel still to deliver under samples=N; -1 without a limit.
    int64_t samples_left() const;
    bool unplugged() const;

private:
    using Clock = std::chrono::steady_clock;

    // Samples per channel that exist now (capped by the sample limit).
    uint64_t samples_available(Clock::time_point now) const;
    uint64_t sample_limit() const;
    void prepare_generators();

    // Guards every field below: the measurement thread fetches while the
    // front-end thread reads single values of the same unit.
    mutable std::mutex lock_;
    std::shared_ptr<const SimSpec> spec_;
    std::shared_ptr<SimPlug> plug_;
    bool unplugs_; // unplug_after applies to this unit (none was pulled out before)
    Clock::time_point opened_at_;
    bool unplugged_ = false;

    // Set by SetInterval.
    bool interval_set_ = false;
    uint32_t block_us_ = 0;
    uint32_t samples_per_block_ = 0;
    double sample_interval_ = 0.001; // seconds; 1 ms until an interval is set
    std::vector<int32_t> stream_channels_;
    std::array<SimChannelGenerator, sim_channel_count> generators_;

    // Set by Run.
    bool running_ = false;
    Clock::time_point run_started_;
    uint64_t buffer_values_ = 0; // values per channel the unit holds
    uint64_t next_sample_ = 0;   // index of the next sample to deliver
    uint64_t lost_ = 0;          // values per channel that were dropped
    uint64_t fetch_calls_ = 0;   // GetValues calls since Run
    // Rows a fetch generates at a time (see get_values), and one channel's
    // sums of them.
    static constexpr std::size_t fetch_chunk_rows = 512;
    std::array<double, fetch_chunk_rows> scratch_{};
};
