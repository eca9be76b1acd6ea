#pragma once
// StreamRequest: everything one stream needs from its front end. The window
// builds it from its controls, the headless mode from its options; neither
// the Session nor the workers know where it came from.

#include "measure/acquisition/block_queue.h"
#include "measure/analysis/analysis_context.h" // the raw data modes

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Channel numbers of the unit run from 1 to max_stream_channels; index 0 of
// the arrays below is unused.
using ChannelFlags = std::array<bool, max_stream_channels + 1>;
using ChannelThresholds = std::array<int32_t, max_stream_channels + 1>;

// The threshold of a channel that nobody has set: larger than any jump.
constexpr int32_t no_jump_threshold = 99999;

struct StreamRequest {
    ChannelFlags channels{};             // [1..10]: streamed
    double interval_us = 100.0;          // between two samples of one channel
    ChannelThresholds jump_thresholds{}; // [1..10]
    int raw_data_mode = raw_data_none;
    std::string raw_data_filename;
    RotationPeriod raw_data_rotate; // moved aside by time too (RAW_DATA_ROTATE, --rotate)
    int debug_level_file = 0;
    int debug_level_screen = 1;
    std::string debug_filename;
    int request_interval_ms = 100; // the analysis thread's pause per cycle
    double fetch_timeout_s = 5.0;  // fetches failing this long stop the stream (or reconnect)
    bool reconnect = false;        // reopen an unplugged unit and go on into the same files
};

// Intervals up to one block of 100000 us put h = 100000 / interval samples
// per channel into such a block. A longer interval becomes the block
// duration itself, with one sample per channel per block: every reading is
// a block of its own and is worked up (plot, result fields, files) as soon
// as the unit delivers it. The longest interval is the longest block
// duration the driver's 32-bit argument can ask for (about 71.6 minutes).
constexpr uint32_t stream_block_duration_us = 100000;
constexpr double max_stream_interval_us = 4294967295.0;
constexpr int stream_pool_bound = 100;

// The parameters of one stream, derived from its request.
struct StreamParameters {
    std::array<int32_t, max_stream_channels> channels{}; // streamed channel numbers, ascending
    int n = 0;                                           // number of stream channels
    std::string channel_text;                            // "%i, " per channel
    double interval = 1.0;                               // microseconds, at least 1
    uint32_t block_duration = stream_block_duration_us;  // asked of the unit
    int h = 0;                                           // samples per channel per block
    int block_size = 0;                                  // h * n
    int pool_count = 0;                                  // 100000000 / block size
};

// The leading decimal number of an interval text, at least 1.0.
double read_interval(std::string_view interval_text);
// Channels, h and sizes of a stream with these channels and this interval.
StreamParameters derive_stream_parameters(const ChannelFlags& channels, double interval_us);

// Texts of the refusals.
extern const char* const no_channel_text;
extern const char* const interval_too_long_format; // "%.0f" of the interval
extern const char* const workers_still_running_text;
