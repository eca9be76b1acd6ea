#include "measure/analysis/suspicious_blocks.h"

#include "common/contract.h"

#include <algorithm>
#include <climits>

// With no rows, only the block line is written.
void write_raw_block(RawDataFile& raw, const int16_t* samples, int32_t rows, int32_t channels,
                     const BlockLineFields& line) {
    const int16_t* row = samples;
    for (int32_t k = 0; k < rows; ++k, row += channels) {
        raw.begin_raw_row();
        for (int32_t j = 0; j < channels; ++j) {
            raw.add_raw_sample(row[j]);
        }
        raw.write_raw_row();
    }
    raw.end_raw_block(line);
}

int64_t SuspiciousBlocks::events(const AnalysisContext& context, const StreamState& state) {
    const BlockQueue& queue = context.block_queue;
    const std::vector<ChannelRun>& entries = state.channels;
    int64_t total = 0;
    for (int j = 0; j < queue.channels && j < max_stream_channels; ++j) {
        const int32_t c = queue.channel_list[static_cast<std::size_t>(j)];
        if (c < 0 || static_cast<std::size_t>(c) >= entries.size()) {
            continue;
        }
        const ChannelRun& entry = entries[static_cast<std::size_t>(c)];
        for (int counter : {entry.jump_count, entry.overflow_count, entry.underflow_count}) {
            if (counter == INT_MAX) {
                return -1;
            }
            total += counter;
        }
    }
    return total;
}

void SuspiciousBlocks::before_rows(const AnalysisContext& context, const StreamState& state) {
    events_before_ = events(context, state);
}

bool SuspiciousBlocks::after_rows(const AnalysisContext& context, const StreamState& state, const RawBlock& block,
                                  RawDataFile& raw) {
    const int64_t events_after = events(context, state);
    const bool suspicious = events_after < 0 || events_after != events_before_;
    const bool write = suspicious && raw.is_open();
    if (write) {
        if (have_previous_ && !previous_written_) {
            write_raw_block(raw, previous_rows_.data(), previous_line_.count, previous_channels_, previous_line_);
        }
        write_raw_block(raw, block.samples(), block.count(), block.channels(), block_line_of(block));
    }
    keep(block, write);
    return write;
}

void SuspiciousBlocks::keep(const RawBlock& block, bool written) {
    MEASURE_CHECK(block.count() >= 0 && block.channels() >= 0, "a kept block has rows and channels");
    // A written block is never written again, so only an unwritten one needs its rows.
    if (!written) {
        const auto samples = static_cast<std::size_t>(block.count()) * static_cast<std::size_t>(block.channels());
        if (previous_rows_.size() < samples) {
            previous_rows_.resize(samples);
        }
        std::copy_n(block.samples(), samples, previous_rows_.data());
    }
    have_previous_ = true;
    previous_written_ = written;
    previous_channels_ = block.channels();
    previous_line_ = block_line_of(block);
}
