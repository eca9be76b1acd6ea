#pragma once
// The evaluation of every channel entry for one row: computed channels and
// FUNCTION terms, the moving average, the frequency from upward crossings
// and the MAV alarms. Runs on the analysis thread right after the row was
// taken in (sample_intake.h) and written to the raw data file.

#include "measure/analysis/analysis_context.h"

void evaluate_channels(AnalysisContext& context, int row, double point_number);
