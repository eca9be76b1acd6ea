#include "measure/analysis/sample_intake.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The counters are ints: a channel at its limit for 36 minutes of 1 us
// samples would take one beyond the largest, so they stop there. Out of
// line, so that the common sample (no flow, no jump) keeps its registers.
[[gnu::cold, gnu::noinline]] void count_one_more(int& counter) {
    if (counter < INT32_MAX) ++counter;
}

} // namespace

double row_time(const RawBlock& block, int row) {
    const double n = block.count() > 0 ? block.count() : 1;
    return block.start_time() + (row + 1) * (block.end_time() - block.start_time()) / n;
}

void take_row(AnalysisContext& context, const RawBlock& block, int row, int previous_index, RawDataFile* raw) {
    const int channels = block.channels();
    const int16_t* samples = block.samples() + static_cast<std::ptrdiff_t>(row) * channels;
    const int16_t* previous = block.samples() + previous_index;
    ChannelEntry* entries = context.config.channels.data();
    const auto table_size = static_cast<int32_t>(context.config.channels.size());
    BlockQueue& queue = context.block_queue;
    if (raw != nullptr) {
        raw->begin_raw_row();
        raw->add_raw_samples(samples, channels);
    }
    for (int j = 0; j < channels; ++j) {
        const int32_t c = queue.channel_list[static_cast<std::size_t>(j)];
        const int16_t v = samples[j];
        if (c < 0 || c >= table_size) {
            continue; // Start Stream gives every stream channel an entry; never taken
        }
        ChannelEntry& entry = entries[c];
        entry.value = v;
        if (v == underflow_sample) {
            count_one_more(entry.underflow_count);
        } else if (v == overflow_sample) {
            count_one_more(entry.overflow_count);
        }
        const int32_t jump = static_cast<int32_t>(v) - previous[j];
        if (std::abs(jump) > queue.jump_thresholds[static_cast<std::size_t>(j)].load(std::memory_order_relaxed)) {
            count_one_more(entry.jump_count);
            if (context.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::minor) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "JUMP of %i at channel %i in running block %i at index %i, prev_index %i, time %.6f",
                              jump, c, block.running_index(), row * channels, previous_index, row_time(block, row));
                context.log.log_message(text, log_level::minor, log_target::file_and_hand_over);
            }
        }
    }
}
