#pragma once
// UnitRecovery: what the measurement thread does when the unit stops
// delivering (unplugged, a driver that fails every fetch). Once fetches have
// failed for `give_up_seconds` without a good one in between, the stream
// either stops by the program with the device's text, or, with `reconnect`,
// closes the unit and opens it again every `reopen_every_seconds` until it
// streams again with the stream's own parameters, into the same files. The
// gap is logged with its length and the values per channel it lost, and the
// first block after it starts when the unit streamed again, so the raw data
// file's block lines show the gap (its start time after the previous end).

#include "common/stopwatch.h"
#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"

#include <array>
#include <atomic>
#include <cstdint>

struct UnitRecoverySettings {
    double give_up_seconds = 5.0;      // failing fetches end (or pause) the stream after this long
    bool reconnect = false;            // close and reopen the unit instead of stopping
    double reopen_every_seconds = 2.0; // between two attempts to open the unit again
    // When set, read instead of `reconnect` each time fetches have failed for
    // give_up_seconds, so that a change during the stream counts (relaxed:
    // a single flag, written by the front-end thread).
    const std::atomic<bool>* live_reconnect = nullptr;
};

// What the unit was started with, to start it again the same way.
struct StreamStart {
    uint32_t block_us = 0; // as asked (the unit may grant another)
    uint32_t samples_per_block = 0;
    std::array<int32_t, max_stream_channels> channels{};
    int count = 0;
};

class UnitRecovery {
public:
    UnitRecovery(const UnitRecoverySettings& settings, const StreamStart& start, DrDaqDevice& device,
                 RunState& run_state, MessageLog& log, RunCounters& counters);

    // A fetch succeeded with values: the unit delivers, whatever failed before.
    void fetch_succeeded();
    // No block was free, so nothing was fetched: that time is the
    // analysis's, not a unit that delivers nothing.
    void no_free_block();
    // A fetch succeeded without values. A unit that answers so for longer
    // than give_up_seconds plus one sample interval (a slow stream's
    // reading is due only then) is gone all the same: as fetch_failed.
    bool fetch_empty();
    // A fetch failed. After give_up_seconds of failures: stops by the program,
    // or reconnects (returning when the unit streams again or the run state
    // is 90, then with the last gap logged). Returns true when the stream was
    // resumed. Nothing happens once the run state is 90.
    bool fetch_failed();

private:
    void stop_by_program();
    // Closes and reopens until the unit streams again; false when stopped meanwhile.
    bool reconnect();
    bool try_to_resume();
    // A stop while the unit is away: the last gap, as long as it is by now.
    void log_gap_at_the_end();
    // The values per channel the unit would have measured in `seconds`.
    double values_in(double seconds) const;

    const UnitRecoverySettings settings_;
    const StreamStart start_;
    DrDaqDevice& device_;
    RunState& run_state_;
    MessageLog& log_;
    RunCounters& counters_;
    Stopwatch since_last_good_{unit_seconds}; // restarted by every good fetch
};
