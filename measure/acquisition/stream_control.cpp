/*
 * Starts and stops a measurement from the window's settings. start_stream derives the block layout
 * from the ticked channels and the interval text, refuses unusable settings with a message box,
 * configures the queue, starts the device and only then launches the two worker threads.
 * stop_measuring merely changes the run state and reports it, without waiting for the workers,
 * which is why start_stream first checks that none is still running.
 */
#include "measure/acquisition/stream_control.h"

#include "measure/acquisition/control_ids.h"

#include <cstdio>
#include <cstdlib>
#include <string>

const char* const no_channel_text = "No measurement channel defined. Cannot start a measurement.";
// \xC2\xB5 is the micro sign in UTF-8; the escape ends at the 's' because that is no hexadecimal
// digit.
const char* const interval_too_long_format =
    "The interval of %g \xC2\xB5s is longer than one block of 100000 \xC2\xB5s, so no sample fits into a block. "
    "Cannot start a measurement.";
const char* const workers_still_running_text =
    "The threads of the previous measurement are still running. Cannot start a measurement.";

// Reads the number at the start of the text and ignores what follows: "12.5 us" gives 12.5, ".5"
// gives 0.5, and text without a leading number gives 0.
double leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    const std::size_t start = i;
    auto digits = [&] {
        std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - first;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Digits before and after the point are added up, so either side may be missing but not both;
    // a lone "." or "-" counts as no number.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return 0.0;
    }
    // The end moves past the exponent only if digits follow it, so "5e+" is read as 5.
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    // Only a plain decimal number reaches strtod (no "inf", "nan" or hexadecimal).
    return std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
}

double read_interval(std::string_view interval_text) {
    double interval = leading_number(interval_text);
    // Empty, non-numeric, zero and negative input all become 1 µs, which also keeps the later
    // division by the interval from failing.
    return interval < 1.0 ? 1.0 : interval;
}

StreamParameters derive_stream_parameters(ControlPort& window, std::string_view interval_text) {
    StreamParameters stream;
    char text[16];
    for (int m = 1; m <= max_stream_channels; ++m) {
        if (window.get_check(control_id::sensor_check + m)) {
            // Ticked channels are packed without gaps: with 1 and 4 ticked, channels starts with
            // 1, 4, n is 2 and channel_text is "1, 4, ".
            stream.channels[static_cast<std::size_t>(stream.n++)] = m;
            std::snprintf(text, sizeof text, "%i, ", m);
            stream.channel_text += text;
        }
    }
    stream.interval = read_interval(interval_text);
    if (stream.interval <= max_stream_interval_us) {
        // At 1000 µs and three channels, h is 100 samples per channel, block_size 300 and
        // pool_count 333333. Fractions are cut off: 300 µs gives 333 samples. With no channel
        // block_size is 0, and the test below avoids dividing by it. For too long an interval
        // these fields keep their initial values, and start_stream refuses to go on.
        stream.h = static_cast<int>(100000.0 / stream.interval);
        stream.block_size = stream.h * stream.n;
        stream.pool_count = stream.block_size > 0 ? 100000000 / stream.block_size : 0;
    }
    return stream;
}

StreamControl::StreamControl(ControlPort& window, MessageLog& log, RunState& run_state, BlockQueue& block_queue,
                             DrDaqDevice& device, RunCounters& counters, WorkerThreads& workers, StreamOwner& owner,
                             const std::string& interval_text)
    : window_(window), log_(log), run_state_(run_state), block_queue_(block_queue), device_(device),
      counters_(counters), workers_(workers), owner_(owner), interval_text_(interval_text) {}

void StreamControl::start_stream() {
    // The queue and the entries must not change under running workers.
    if (workers_.running() > 0) {
        window_.message_box(workers_still_running_text, "Measure.exe", BoxKind::ok);
        return;
    }
    owner_.exchange_fields_from_window();
    counters_.clear_counters();
    StreamParameters stream = derive_stream_parameters(window_, interval_text_);
    if (stream.n == 0) {
        window_.message_box(no_channel_text, "Measure.exe", BoxKind::ok);
        return;
    }
    if (stream.interval > max_stream_interval_us) {
        char text[256];
        std::snprintf(text, sizeof text, interval_too_long_format, stream.interval);
        window_.message_box(text, "Measure.exe", BoxKind::ok);
        return;
    }
    block_queue_.configure(stream.n, stream.channels.data(), stream.block_size, queue_mode::keep_count,
                           stream.pool_count, stream_pool_bound);
    // Must follow configure, because it takes the channel list from the queue.
    read_jump_thresholds();

    int r = device_.start_streaming(stream.block_duration, static_cast<uint32_t>(stream.h), stream.channels.data(),
                                    stream.n);
    char text[512];
    if (r != 0) {
        // No headlines, no threads: the run state stays what it was.
        std::snprintf(text, sizeof text, "Start streaming failed with error %i", r);
        log_.log_message(text, 1, log_target::file_and_list);
        owner_.refresh_status();
        return;
    }
    run_state_.set_run_state(run_streaming);
    std::snprintf(text, sizeof text,
                  "Meas. started, blockduration = %lu, samples in block: %lu, size of blocks: %i bytes, channels: %s",
                  static_cast<unsigned long>(stream.block_duration), static_cast<unsigned long>(stream.h),
                  stream.block_size, stream.channel_text.c_str());
    log_.log_message(text, 1, log_target::file_and_list);

    // The entries are prepared before the threads start, so that neither worker meets
    // half-prepared ones.
    owner_.prepare_entries(stream);
    owner_.before_workers_start();
    workers_.start_thread(action_measurement);
    workers_.start_thread(action_analysis);
    owner_.refresh_status();
}

void StreamControl::stop_measuring() {
    run_state_.set_run_state(run_stopped);
    log_.log_message("Measurement stopped", 1, log_target::file_and_list);
    owner_.refresh_status();
}

// Thresholds are stored by position in the queue's channel list, while the window control is found
// by channel number: if channel 4 is second in the list, its threshold goes to index 1. Relaxed
// order is enough for the store itself, as each threshold is a single independent value.
void StreamControl::read_jump_thresholds() {
    for (int k = 0; k < block_queue_.channels && k < max_stream_channels; ++k) {
        const int channel = block_queue_.channel_list[static_cast<std::size_t>(k)];
        block_queue_.jump_thresholds[static_cast<std::size_t>(k)].store(
            window_.get_integer(control_id::jump_threshold + channel), std::memory_order_relaxed);
    }
}
