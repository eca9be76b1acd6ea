#include "measure/analysis/sample_intake.h"

#include <cassert>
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

namespace {

void log_jump(AnalysisContext& context, const RawBlock& block, int row, int previous_index, int32_t jump, int32_t c) {
    char text[200];
    std::snprintf(text, sizeof text, "JUMP of %i at channel %i in running block %i at index %i, prev_index %i, time %.6f",
                  jump, c, block.running_index(), row * block.channels(), previous_index, row_time(block, row));
    context.log.log_message(text, log_level::minor, log_target::file_and_hand_over);
}

} // namespace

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
                log_jump(context, block, row, previous_index, jump, c);
            }
        }
    }
}

SampleIntake::SampleIntake(AnalysisContext& context) : context_(context) {
    std::vector<ChannelEntry>& channels = context.config.channels;
    const auto table_size = static_cast<int32_t>(channels.size());
    for (std::size_t j = 0; j < entries_.size(); ++j) {
        const int32_t c = context.block_queue.channel_list[j];
        entries_[j] = c >= 0 && c < table_size ? &channels[static_cast<std::size_t>(c)] : nullptr;
    }
}

void SampleIntake::take_row(const RawBlock& block, int row, int previous_index, RawDataFile* raw) {
    const int channels = block.channels();
    assert(channels <= max_stream_channels);
    const int16_t* samples = block.samples() + static_cast<std::ptrdiff_t>(row) * channels;
    const int16_t* previous = block.samples() + previous_index;
    const auto& thresholds = context_.block_queue.jump_thresholds;
    if (raw != nullptr) {
        raw->begin_raw_row();
        raw->add_raw_samples(samples, channels);
    }
    for (int j = 0; j < channels; ++j) {
        ChannelEntry* const entry = entries_[static_cast<std::size_t>(j)];
        if (entry == nullptr) continue;
        const int32_t v = samples[j];
        entry->value = static_cast<float>(v);
        const int32_t jump = v - previous[j];
        const int32_t threshold = thresholds[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
        // |v| is 32767 for an overflow and an underflow alike (-32768 is neither).
        if (std::abs(v) == overflow_sample || std::abs(jump) > threshold) {
            flow_or_jump(block, row, previous_index, j, jump, threshold);
        }
    }
}

// take_row's tests of one sample, for the rare sample that is a flow or a jump.
void SampleIntake::flow_or_jump(const RawBlock& block, int row, int previous_index, int j, int32_t jump,
                                int32_t threshold) {
    ChannelEntry& entry = *entries_[static_cast<std::size_t>(j)];
    const int16_t v = block.samples()[static_cast<std::ptrdiff_t>(row) * block.channels() + j];
    if (v == underflow_sample) {
        count_one_more(entry.underflow_count);
    } else if (v == overflow_sample) {
        count_one_more(entry.overflow_count);
    }
    if (std::abs(jump) > threshold) {
        count_one_more(entry.jump_count);
        if (context_.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::minor) {
            log_jump(context_, block, row, previous_index, jump,
                     context_.block_queue.channel_list[static_cast<std::size_t>(j)]);
        }
    }
}
