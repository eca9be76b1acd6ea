#pragma once
// Start Stream and Stop Measuring. start_stream derives the block size from
// the interval, configures the block queue, makes the device stream and
// starts the two worker threads; stop_measuring stores run state 90, after
// which both threads end by themselves. The steps that belong to the layers
// above (field exchange, print and channel entries, status display) are
// asked of the owner through StreamOwner.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/control_port.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/worker_threads.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Longest interval a stream accepts: one sample per channel per block.
constexpr double max_stream_interval_us = 100000.0;
constexpr uint32_t stream_block_duration_us = 100000;
constexpr int stream_pool_bound = 100;

// The parameters of one stream, derived at Start Stream.
struct StreamParameters {
    std::array<int32_t, max_stream_channels> channels{};   // ticked channel numbers, ascending
    int n = 0;                                             // number of stream channels
    std::string channel_text;                              // "%i, " per channel
    double interval = 1.0;                                 // microseconds, at least 1
    uint32_t block_duration = stream_block_duration_us;
    int h = 0;                                             // samples per channel per block
    int block_size = 0;                                    // h * n
    int pool_count = 0;                                    // 100000000 / block size
};

// The decimal number at the start of `text` (blanks skipped), 0 when there is none.
double leading_number(std::string_view text);
// The leading decimal number of an interval text, at least 1.0.
double read_interval(std::string_view interval_text);
// Channels from the ticked check boxes; interval, h and sizes from the text.
StreamParameters derive_stream_parameters(ControlPort& window, std::string_view interval_text);

// What start_stream asks of its owner (MeasureDlg).
class StreamOwner {
public:
    virtual ~StreamOwner() = default;
    // Step 1: the fields from the window (interval text, file names, test fields).
    virtual void exchange_fields_from_window() = 0;
    // Steps 11 and 12, after the device started: print entries (headlines,
    // result labels) and the channel entries' evaluation state.
    virtual void prepare_entries(const StreamParameters& stream) = 0;
    // Before the worker threads start: anything they take over (settings snapshot).
    virtual void before_workers_start() = 0;
    virtual void refresh_status() = 0;
};

class StreamControl {
public:
    StreamControl(ControlPort& window, MessageLog& log, RunState& run_state, BlockQueue& block_queue,
                  DrDaqDevice& device, RunCounters& counters, WorkerThreads& workers, StreamOwner& owner,
                  const std::string& interval_text);

    void start_stream();
    void stop_measuring();
    // Edit 37700 + channel of every stream channel into the queue's jump thresholds.
    void read_jump_thresholds();

private:
    ControlPort& window_;
    MessageLog& log_;
    RunState& run_state_;
    BlockQueue& block_queue_;
    DrDaqDevice& device_;
    RunCounters& counters_;
    WorkerThreads& workers_;
    StreamOwner& owner_;
    const std::string& interval_text_;
};

// Texts of the refusals.
extern const char* const no_channel_text;
extern const char* const interval_too_long_format;   // "%g" of the interval
extern const char* const workers_still_running_text;
