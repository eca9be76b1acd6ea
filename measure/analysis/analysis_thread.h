#pragma once
// The analysis thread: takes every filled block in the order of its running
// index, works it up row by row (sample intake, raw data row, channel
// evaluation, print entries), gives it back, and watches the free disk
// space. At run state 90 it works up what is left, reports and ends.

#include "measure/analysis/analysis_context.h"

void analysis_thread(AnalysisContext& context);
