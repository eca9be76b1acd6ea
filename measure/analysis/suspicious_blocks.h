#pragma once
// Raw data mode 1, "only suspicious data": the raw data file gets only the
// blocks in which a stream channel jumped beyond its threshold or over- or
// underflowed, each preceded by the block before it for context (once: a
// block already written is not written again). Every written block keeps
// its rows and its usual block line, so the running indices in the block
// lines show which blocks were left out. A quiet run writes nothing.
//
// A block is suspicious when its sample intake raised a jump, overflow or
// underflow counter of a stream channel. The block before has gone back to
// the measurement thread by then, so the analysis thread keeps a copy of
// its rows for itself (blocks still pass between the threads uncopied).
//
//     SuspiciousBlocks suspicious;
//     per block: suspicious.before_rows(context, state);  ...take every row...
//                suspicious.after_rows(context, state, block, raw);

#include "measure/analysis/analysis_context.h"
#include "measure/analysis/raw_data_file.h"

#include <cstdint>
#include <vector>

class SuspiciousBlocks {
public:
    // Before the block's first row: notes the stream channels' counters.
    void before_rows(const AnalysisContext& context, const StreamState& state);
    // After its last row: writes the block (and the one before, unless it
    // is in the file already) when a counter grew, then keeps its copy as
    // the block before the next one. True when the block was written.
    bool after_rows(const AnalysisContext& context, const StreamState& state, const RawBlock& block, RawDataFile& raw);

private:
    // The jumps, overflows and underflows of all stream channels together;
    // -1 when one of the counters is at its limit and can no longer grow
    // (every block then counts as suspicious).
    static int64_t events(const AnalysisContext& context, const StreamState& state);
    void keep(const RawBlock& block, bool written);

    int64_t events_before_ = 0;
    bool have_previous_ = false;
    bool previous_written_ = false;
    int32_t previous_channels_ = 0;
    BlockLineFields previous_line_;
    std::vector<int16_t> previous_rows_; // grows to the largest block, never shrinks
};

// Writes `rows` rows of `channels` interleaved samples and the block line.
void write_raw_block(RawDataFile& raw, const int16_t* samples, int32_t rows, int32_t channels,
                     const BlockLineFields& line);
