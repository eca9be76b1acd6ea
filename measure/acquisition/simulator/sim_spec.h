#pragma once
// The whole specification of a simulated unit, parsed from the --sim text:
// the signal of each channel, the pacing, the sample limit and the faults to
// inject. Grammar and examples: docs/simulator.md.

#include "measure/acquisition/simulator/sim_signal.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Driver statuses of the simulated unit (0 is success).
constexpr int32_t sim_status_not_found = 3; // no unit / unit unplugged
constexpr int32_t sim_status_invalid_handle = 12;
constexpr int32_t sim_status_invalid_parameter = 13;
constexpr int32_t sim_status_no_interval = 37; // Run before SetInterval
constexpr int32_t sim_status_not_running = 38; // Ready/GetValues before Run
constexpr int32_t sim_status_fault = 99;       // an injected fault without its own status

constexpr int sim_channel_count = 10;

struct SimFaults {
    int32_t open_status = 0; // non-zero: UsbDrDaqOpenUnit fails with it
    int32_t close_status = 0;
    int32_t interval_status = 0;
    int32_t run_status = 0;
    int32_t stop_status = 0;
    bool never_ready = false;
    uint64_t ready_after_ms = 0;         // the ready flag is set this long after Run
    std::vector<uint64_t> fetch_fail_at; // GetValues call numbers (1 = first after Run) that fail
    uint64_t fetch_fail_every = 0;       // every N-th GetValues call fails (0: none)
    int32_t fetch_fail_status = sim_status_fault;
    std::vector<uint64_t> overflow_at;     // GetValues call numbers that report overflow bits
    uint16_t overflow_mask = 0;            // bits reported then; 0: every stream channel's bit
    uint32_t single_overflow_channels = 0; // bit c-1 set: GetSingle of channel c reports overflow
    uint64_t unplug_after = 0;             // unplugged once this many samples came out (0: never)
    bool unplug = false;
    int32_t unplug_status = sim_status_not_found;
    uint64_t replug_after_ms = 0; // back this long after unplugging (with `replug`)
    bool replug = false;
    uint32_t grant_us = 0; // non-zero: the block duration SetInterval grants
};

struct SimSpec {
    enum Pacing { real_time, fast };
    Pacing pacing = real_time;
    uint64_t sample_limit = 0; // samples per channel before the unit delivers no more
    bool has_sample_limit = false;
    uint64_t seed = 1;                                        // seed of noise terms that name none
    std::array<SimChannelSignal, sim_channel_count> channels; // index channel - 1
    SimFaults faults;
    std::string text; // as given
};

// Parses the signal text; "" gives the quiet default on every channel in
// real-time pacing. False with a reason in `error` when it is bad.
bool parse_sim_spec(const std::string& text, SimSpec& spec, std::string& error);
