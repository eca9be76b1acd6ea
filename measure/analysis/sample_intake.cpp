/*
 * Takes one row of a raw block into the stream's channel table: each channel's latest value, its
 * underflow, overflow and jump counts, and, when a raw data file is given, the row's text. The
 * free take_row looks up and tests sample by sample. SampleIntake does the same work with the
 * table lookups done once in its constructor and one combined test per row, after which only
 * flagged samples reach flow_or_jump. Both ways have to count and log alike, so a change to one
 * belongs in the other. The raw row is begun and filled here but not ended; write_raw_row is left
 * to the caller.
 */
#include "measure/analysis/sample_intake.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The counters are ints: a channel at its limit for 36 minutes of 1 us
// samples would take one beyond the largest, so they stop there. Out of
// line, so that the common sample (no flow, no jump) keeps its registers.
[[gnu::cold, gnu::noinline]] void count_one_more(int& counter) {
    if (counter < INT32_MAX) ++counter;
}

} // namespace

// Spreads the rows evenly, with the last one exactly at the end time: from 10.0 to 10.4 with 4
// rows, row 0 is at 10.1 and row 3 at 10.4. An empty block divides by 1 instead of 0.
double row_time(const RawBlock& block, int row) {
    const double n = block.count() > 0 ? block.count() : 1;
    return block.start_time() + (row + 1) * (block.end_time() - block.start_time()) / n;
}

namespace {

void log_jump(AnalysisContext& context, const RawBlock& block, int row, int previous_index, int32_t jump, int32_t c) {
    char text[200];
    // Both logged indexes count samples from the block's start, not rows: row 3 of a block with 4
    // channels is index 12, whichever channel jumped.
    std::snprintf(text, sizeof text,
                  "JUMP of %i at channel %i in running block %i at index %i, prev_index %i, time %.6f", jump, c,
                  block.running_index(), row * block.channels(), previous_index, row_time(block, row));
    context.log.log_message(text, log_level::minor, log_target::file_and_hand_over);
}

} // namespace

void take_row(AnalysisContext& context, StreamState& state, const RawBlock& block, int row, int previous_index,
              RawDataFile* raw) {
    const int channels = block.channels();
    const int16_t* samples = block.samples() + static_cast<std::ptrdiff_t>(row) * channels;
    // previous_index is already a sample offset, that of the previous row's first sample, so
    // unlike `row` it is not multiplied by the channel count.
    const int16_t* previous = block.samples() + previous_index;
    ChannelRun* entries = state.channels.data();
    const auto table_size = static_cast<int32_t>(state.channels.size());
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
        ChannelRun& entry = entries[c];
        entry.value = v;
        if (v == underflow_sample) {
            count_one_more(entry.underflow_count);
        } else if (v == overflow_sample) {
            count_one_more(entry.overflow_count);
        }
        // Worked out in 32 bits: from -32767 to 32767 is a jump of 65534, which an int16_t cannot
        // hold. This test is independent of the one above, so one sample may count as an overflow
        // and as a jump.
        const int32_t jump = static_cast<int32_t>(v) - previous[j];
        // Only a jump beyond the threshold counts: at 100, a step of 100 passes and 101 is
        // counted.
        if (std::abs(jump) > queue.jump_thresholds[static_cast<std::size_t>(j)].load(std::memory_order_relaxed)) {
            count_one_more(entry.jump_count);
            // The count goes on at every log level; only the text depends on it.
            if (context.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::minor) {
                log_jump(context, block, row, previous_index, jump, c);
            }
        }
    }
}

SampleIntake::SampleIntake(AnalysisContext& context, StreamState& state) : context_(context) {
    std::vector<ChannelRun>& channels = state.channels;
    const auto table_size = static_cast<int32_t>(channels.size());
    for (std::size_t j = 0; j < entries_.size(); ++j) {
        const int32_t c = context.block_queue.channel_list[j];
        // These pointers lead into the channel table itself, so state.channels must not be resized
        // while this object is in use.
        entries_[j] = c >= 0 && c < table_size ? &channels[static_cast<std::size_t>(c)] : nullptr;
        // A stream channel without an entry gets a dummy target, so take_row can store every value
        // without a test.
        values_[j] = entries_[j] != nullptr ? &entries_[j]->value : &unused_value_;
    }
}

void SampleIntake::take_row(const RawBlock& block, int row, int previous_index, RawDataFile* raw) {
    const int channels = block.channels();
    assert(channels >= 1 && channels <= max_stream_channels);
    const int16_t* samples = block.samples() + static_cast<std::ptrdiff_t>(row) * channels;
    const int16_t* previous = block.samples() + previous_index;
    if (raw != nullptr) {
        raw->begin_raw_row();
        raw->add_raw_samples(samples, channels);
    }
    // Twelve lanes because the vector test loads the limits as three groups of four.
    std::array<int32_t, 12> thresholds{}; // read once per sample, as ever; lanes beyond stay 0
    for (std::size_t j = 0; j < max_stream_channels; ++j)
        thresholds[j] = context_.block_queue.jump_thresholds[j].load(std::memory_order_relaxed);
    for (int j = 0; j < channels; ++j)
        *values_[static_cast<std::size_t>(j)] = static_cast<float>(samples[j]);

    // The mask drops the lanes behind the row, which may hold the next row's samples: with 4
    // channels it is 15, bits 0 to 3.
    unsigned flagged = flows_and_jumps(block, samples, previous, thresholds.data()) & ((1u << channels) - 1);
    while (flagged != 0) { // in the order of the stream channels
        const int j = __builtin_ctz(flagged);
        // Clears the lowest set bit: 0b0110 gives channel 1, then 0b0100 gives channel 2, then the
        // loop ends. __builtin_ctz is undefined for 0, which the loop condition keeps away from
        // it.
        flagged &= flagged - 1;
        if (entries_[static_cast<std::size_t>(j)] != nullptr) {
            flow_or_jump(block, row, previous_index, j, static_cast<int32_t>(samples[j]) - previous[j],
                         thresholds[static_cast<std::size_t>(j)]);
        }
    }
}

// Bit j set: sample j of the row is 32767 or -32767, or it differs from the
// previous row's by more than its threshold. Lanes from `channels` on are
// read from the buffer behind the row (it has room) and mean nothing.
unsigned SampleIntake::flows_and_jumps(const RawBlock& block, const int16_t* samples, const int16_t* previous,
                                       const int32_t* thresholds) {
    // Two loads of eight samples are made from each row whatever the channel count, so 16 samples
    // must be readable from both starts, also for the block's last row.
    assert(previous + 16 <= block.samples() + block.buffer_capacity());
    assert(samples + 16 <= block.samples() + block.buffer_capacity());
    (void)block;
#if defined(__SSE2__)
    // Unaligned loads, since a row starts at any multiple of the channel count.
    const __m128i now_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    const __m128i now_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8));
    const __m128i before_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous));
    const __m128i before_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + 8));
    const __m128i overflow = _mm_set1_epi16(overflow_sample);
    const __m128i underflow = _mm_set1_epi16(underflow_sample);
    const __m128i flows_low = _mm_or_si128(_mm_cmpeq_epi16(now_low, overflow), _mm_cmpeq_epi16(now_low, underflow));
    const __m128i flows_high = _mm_or_si128(_mm_cmpeq_epi16(now_high, overflow), _mm_cmpeq_epi16(now_high, underflow));
    // Jumps in 32 bits: the difference of two samples needs 17.
    const auto low_half = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
    // Pairing a sample with itself puts it in the upper 16 bits, and the arithmetic shift brings
    // it down with its sign: -2 becomes 0xFFFEFFFE, then -2 in 32 bits.
    const auto high_half = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
    const auto beyond = [](__m128i jump, const int32_t* limit) {
        // Absolute value without a branch: `sign` is -1 for a negative jump and 0 otherwise, so -5
        // turns into 4 by the xor and 5 by the subtraction.
        const __m128i sign = _mm_srai_epi32(jump, 31);
        const __m128i size = _mm_sub_epi32(_mm_xor_si128(jump, sign), sign);
        return _mm_cmpgt_epi32(size, _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit)));
    };
    const __m128i jumps_0 = beyond(_mm_sub_epi32(low_half(now_low), low_half(before_low)), thresholds);
    const __m128i jumps_4 = beyond(_mm_sub_epi32(high_half(now_low), high_half(before_low)), thresholds + 4);
    const __m128i jumps_8 = beyond(_mm_sub_epi32(low_half(now_high), low_half(before_high)), thresholds + 8);
    // The lanes are 0 or -1, which saturated packing leaves unchanged, so they line up with the
    // 16-bit flow masks.
    const __m128i jumps_low = _mm_packs_epi32(jumps_0, jumps_4);
    const __m128i jumps_high = _mm_packs_epi32(jumps_8, _mm_setzero_si128());
    const __m128i low = _mm_or_si128(flows_low, jumps_low);
    const __m128i high = _mm_or_si128(flows_high, jumps_high);
    // Packed to one byte per sample with the low eight first, so bit j of the byte mask is sample
    // j.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
    unsigned bits = 0;
    for (int j = 0; j < max_stream_channels; ++j) {
        const int32_t v = samples[j];
        // In 32 bits the absolute value of -32768 is 32768, so that sample is no flow here, just
        // as in the vector comparison.
        if (std::abs(v) == overflow_sample || std::abs(v - previous[j]) > thresholds[j]) bits |= 1u << j;
    }
    return bits;
#endif
}

// take_row's tests of one sample, for the rare sample that is a flow or a jump.
void SampleIntake::flow_or_jump(const RawBlock& block, int row, int previous_index, int j, int32_t jump,
                                int32_t threshold) {
    // The caller has checked that this channel has an entry.
    ChannelRun& entry = *entries_[static_cast<std::size_t>(j)];
    const int16_t v = block.samples()[static_cast<std::ptrdiff_t>(row) * block.channels() + j];
    if (v == underflow_sample) {
        count_one_more(entry.underflow_count);
    } else if (v == overflow_sample) {
        count_one_more(entry.overflow_count);
    }
    // The flag does not tell a flow from a jump, so both are tested again. `threshold` is the copy
    // that raised the flag, so a limit changed meanwhile cannot make the two tests disagree.
    if (std::abs(jump) > threshold) {
        count_one_more(entry.jump_count);
        if (context_.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::minor) {
            log_jump(context_, block, row, previous_index, jump,
                     context_.block_queue.channel_list[static_cast<std::size_t>(j)]);
        }
    }
}
