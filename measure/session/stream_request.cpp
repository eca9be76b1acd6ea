/*
 * Turns an interval text and a set of channel flags into the sizes one stream runs with, and holds
 * the refusal texts. Nothing here refuses: no channel, or an interval beyond the longest block
 * duration, shows only as a block size of 0.
 */
#include "measure/session/stream_request.h"

#include "common/lenient_text.h"

#include <cmath>
#include <cstdio>

const char* const no_channel_text = "No measurement channel defined. Cannot start a measurement.";
const char* const interval_too_long_format =
    "The interval of %.0f \xC2\xB5s is longer than the longest the unit can be asked for, 4294967295 \xC2\xB5s "
    "(71 min 34 s). Cannot start a measurement.";
const char* const workers_still_running_text =
    "The threads of the previous measurement are still running. Cannot start a measurement.";

double read_interval(std::string_view interval_text) {
    double interval = read_number_after_blanks(interval_text);
    return interval < 1.0 ? 1.0 : interval;
}

StreamParameters derive_stream_parameters(const ChannelFlags& channels, double interval_us) {
    StreamParameters stream;
    char text[16];
    for (int m = 1; m <= max_stream_channels; ++m) {
        if (channels[static_cast<std::size_t>(m)]) {
            stream.channels[static_cast<std::size_t>(stream.n++)] = m;
            std::snprintf(text, sizeof text, "%i, ", m);
            stream.channel_text += text;
        }
    }
    stream.interval = interval_us < 1.0 ? 1.0 : interval_us;
    // An interval of 30000 us gives h = 3, the fraction cut off; 250000 us gives a 250000 us block
    // with h = 1. Above the maximum neither branch runs and h stays 0.
    if (stream.interval <= stream_block_duration_us) {
        stream.h = static_cast<int>(100000.0 / stream.interval);
    } else if (stream.interval <= max_stream_interval_us) {
        stream.block_duration = static_cast<uint32_t>(std::llround(stream.interval));
        stream.h = 1;
    }
    stream.block_size = stream.h * stream.n;
    stream.pool_count = stream.block_size > 0 ? 100000000 / stream.block_size : 0;
    return stream;
}
