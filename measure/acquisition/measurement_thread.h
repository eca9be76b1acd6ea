#pragma once
// The measurement thread: the producer of a stream. It takes free blocks,
// lets the device fill them with the newest values, stamps them with their
// times and running index, publishes them, and stops the device at run state 90.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/session_events.h"
#include "measure/acquisition/stream_monitor.h"
#include "measure/acquisition/unit_recovery.h"

#include <cstdint>
#include <string>

// Pause of a pass that got nothing (no free block, no values).
constexpr int idle_pause_us = 1000;
// A slow stream (one reading per block, a block every second or hour) looks
// for its readings when they are due (ReadingSchedule). A pass that could
// not fetch (no free block, a failing fetch) waits half its sample interval
// before it tries again, but never more than this, so that a unit that
// comes back is read at most this late. A stop still ends every pause at once.
constexpr int slow_idle_pause_max_ms = 50;

// The pause after a pass that could not fetch, at `sample_interval` seconds
// per sample: 1 ms, or for slow streams (0.1 s and more) half the interval,
// at most slow_idle_pause_max_ms.
int idle_pause_ms(double sample_interval);

// The pause after a fetch of `delivered` values where the stream's block
// holds `room` values per channel at `sample_interval` seconds: 0 when the
// block came full (the unit may hold more), else half a block's duration, so that
// the next block holds at least half of its time. Without it a stream of
// 100 readings a second puts one row into each block: the raw data file
// gets a block line after every row, and at fast intervals the pool of
// blocks covers a second instead of the ten its 100 ms blocks imply. The
// unit's buffer holds two blocks or more, so the pause loses nothing. The
// room is the stream's block, not the block in hand: a block kept from an
// earlier, faster stream has more, and half its time would outlast the
// unit's buffer of a slow stream.
int fill_pause_ms(uint32_t delivered, uint32_t room, double sample_interval);

// What the measurement thread works on; all owned by the Session.
struct MeasurementContext {
    BlockQueue& block_queue;
    DrDaqDevice& device;
    RunState& run_state;
    MessageLog& log;
    SessionEvents& events;
    RunCounters& counters;
    UnitRecoverySettings recovery;    // when fetches keep failing: stop, or reconnect
    StreamStart stream_start;         // how the unit was started, to start it again
    StreamMonitor* monitor = nullptr; // who watches the stream, or null
};

void measurement_thread(MeasurementContext& context);

// The line said at the stop: the values per channel lost as counted from
// the block times (`counted`, -1 unknown), and what the driver counted
// when it counts and says otherwise (`by_unit`, -1 when it cannot count).
std::string values_lost_text(int64_t counted, int64_t by_unit);

// The system's id of the calling thread (as "ps -L" shows it).
unsigned long current_thread_id();
