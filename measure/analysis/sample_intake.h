#pragma once
// The sample intake of one row: every stream channel's sample becomes its
// channel entry's value, over- and underflows are counted, and a jump from
// the previous row beyond the channel's threshold is counted and logged.

#include "measure/analysis/analysis_context.h"
#include "measure/analysis/raw_data_file.h"

constexpr int16_t overflow_sample = 32767;
constexpr int16_t underflow_sample = -32767;

// Row `row` of `block`; `previous_index` is where the previous row's samples
// begin. `raw` (or null) takes every sample's text for the raw data row.
// The channel table must hold an entry for every stream channel.
void take_row(AnalysisContext& context, const RawBlock& block, int row, int previous_index, RawDataFile* raw);

// Seconds on the run clock of row `row`: start + (row + 1) * (end - start) / count.
double row_time(const RawBlock& block, int row);
