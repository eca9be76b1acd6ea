#pragma once
// The evaluation of every channel entry for one row: computed channels and
// FUNCTION terms, the moving average, the frequency from upward crossings
// and the MAV alarms. Runs on the analysis thread right after the row was
// taken in (sample_intake.h) and written to the raw data file.
//
// Entries are evaluated in the order of the channel table, so an entry that
// refers to another one sees this row's value of measured channels and of
// computed channels with a smaller index, and the previous row's value of
// computed channels with a larger one.

#include "measure/analysis/alarm_actions.h"
#include "measure/analysis/analysis_context.h"

// `state` was made from context.config.
void evaluate_channels(AnalysisContext& context, StreamState& state, int row, double point_number);
// The same with the clock, beep and program start of `hooks`.
void evaluate_channels(AnalysisContext& context, StreamState& state, int row, double point_number,
                       const AlarmHooks& hooks);

#include <cmath>

// value op operand for a FUNCTION term: 1 +, 2 -, 3 *, 4 /, 5 power; other
// operations leave the value unchanged. Computed in double, stored as float.
inline float apply_function_term(int operation, float value, double operand) {
    const double v = value;
    switch (operation) {
    case term_operation::add:
        return static_cast<float>(v + operand);
    case term_operation::subtract:
        return static_cast<float>(v - operand);
    case term_operation::multiply:
        return static_cast<float>(v * operand);
    case term_operation::divide:
        return static_cast<float>(v / operand);
    case term_operation::power:
        return static_cast<float>(std::pow(v, operand));
    default:
        return value;
    }
}
