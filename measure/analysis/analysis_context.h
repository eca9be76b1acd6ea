#pragma once
// What the Session lends the analysis thread of a stream: its parts that
// the thread and its steps (sample intake, channel evaluation, print
// entries, raw data file) use. Everything here is owned by the Session and
// lives longer than the thread; the front-end thread fills `settings`
// before the thread starts. The state of the stream itself is the thread's
// own (StreamState, made from `config` at its start).

#include "common/stream_description.h"
#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/session_events.h"
#include "measure/acquisition/stream_monitor.h"
#include "measure/acquisition/worker_threads.h"
#include "measure/analysis/channel_snapshot.h"
#include "measure/analysis/plot_feed.h"
#include "measure/analysis/stream_parts.h"
#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Raw data modes ("Write raw data to file").
constexpr int raw_data_none = 0;
constexpr int raw_data_suspicious = 1; // the blocks around a jump or over-/underflow
constexpr int raw_data_all = 2;

// Taken by the front-end thread at the start of a stream; the thread reads it only.
struct AnalysisSettings {
    int raw_data_mode = raw_data_none;
    std::string raw_data_filename;
    RotationPeriod raw_data_rotate; // RAW_DATA_ROTATE or --rotate
    // What the description file beside the raw data file says of the stream
    // (for the record that follows a move aside); no channels: none is kept.
    StreamDescription description;
};

// What one program run remembers from stream to stream.
struct AnalysisMemory {
    int32_t last_running_index = 0;
    std::array<int16_t, max_stream_channels> last_row;
    StreamCarry carry; // of the last stream; forgotten with its configuration
    AnalysisMemory() { last_row.fill(-1); }
};

// Each part says who else uses it while the thread runs.
struct AnalysisContext {
    BlockQueue& block_queue;                     // blocks from the measurement thread, handed back by their state
    RunState& run_state;                         // every thread
    MessageLog& log;                             // every thread
    SessionEvents& events;                       // the front end's, called from here as SessionEvents allows
    const Configuration& config;                 // read only while the stream runs
    RunCounters& counters;                       // written by both workers, read by the front end
    const DrDaqDevice& device;                   // run_clock and sample_interval
    const std::atomic<int>& request_interval_ms; // a live setting of the front end
    const AnalysisSettings& settings;            // taken at the start
    AnalysisMemory& memory;                      // this thread's alone while it runs; kept between streams
    // The stream's threads, or null: the last cycle then begins as soon as
    // the run state is 90. With them it waits until the measurement thread
    // has ended, so that a block filled after Stop is worked up too.
    const WorkerThreads* workers = nullptr;
    // The live plot, or null: the minimum and maximum of every series per time bucket.
    PlotFeed* plot_feed = nullptr;
    // The stream channels' state for other threads, or null: published per block.
    ChannelSnapshot* snapshot = nullptr;
    // Who watches the stream from outside (metrics, MQTT, watchdog), or null.
    StreamMonitor* monitor = nullptr;
    // Moves aside by time and the keeping of finished parts, or null: files
    // then move aside by size only and their parts stay as they are.
    StreamParts* parts = nullptr;
    // The stream's state as the front-end thread made it at the start (its
    // averages reserved), which the thread takes over; or null: the thread
    // makes it from `config` and `memory`.
    StreamState* starting_state = nullptr;
};
