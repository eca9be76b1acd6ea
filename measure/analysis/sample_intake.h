#pragma once
// The sample intake of one row: every stream channel's sample becomes its
// channel entry's value, over- and underflows are counted, and a jump from
// the previous row beyond the channel's threshold is counted and logged.

#include "measure/analysis/analysis_context.h"
#include "measure/analysis/raw_data_file.h"

constexpr int16_t overflow_sample = 32767;
constexpr int16_t underflow_sample = -32767;

// Row `row` of `block` into the channels of `state`; `previous_index` is
// where the previous row's samples begin. `raw` (or null) takes every
// sample's text for the raw data row. The channel table must hold an entry
// for every stream channel.
void take_row(AnalysisContext& context, StreamState& state, const RawBlock& block, int row, int previous_index,
              RawDataFile* raw);

// Seconds on the run clock of row `row`: start + (row + 1) * (end - start) / count.
double row_time(const RawBlock& block, int row);

// take_row prepared once per stream: the state of every stream
// channel is found once, and the samples of a row are tested for flows and
// jumps all at once (in vector registers), so that a row without either
// takes one branch. Gives exactly what take_row gives: values, counters and
// messages in the same order.
class SampleIntake {
public:
    // For the stream channels of context.block_queue in the stream as
    // `state`, whose list and whose channels must stay as they are while it
    // is used.
    SampleIntake(AnalysisContext& context, StreamState& state);

    // take_row for row `row` of `block`.
    void take_row(const RawBlock& block, int row, int previous_index, RawDataFile* raw);

private:
    [[gnu::cold, gnu::noinline]] void flow_or_jump(const RawBlock& block, int row, int previous_index, int j,
                                                   int32_t jump, int32_t threshold);

    static unsigned flows_and_jumps(const RawBlock& block, const int16_t* samples, const int16_t* previous,
                                    const int32_t* thresholds);

    AnalysisContext& context_;
    // Per stream position: the entry that takes its samples, or null when
    // its channel number has none; and where its value goes (for none, a
    // float that nothing reads).
    std::array<ChannelRun*, max_stream_channels> entries_{};
    std::array<float*, max_stream_channels> values_{};
    float unused_value_ = 0.0f;
};
