#include "measure/analysis/channel_evaluation.h"

#include "measure/analysis/channel_evaluation_values.h"
#include "measure/analysis/frequency_detection.h"

#include <cassert>

namespace {

float start_value_of(const std::vector<ChannelRun>& channels, const ValueSpec& spec) {
    double value = 0.0;
    switch (look_up_value(channels, spec, value)) {
    case ValueLookup::found:
    case ValueLookup::plain_number:
        return static_cast<float>(value);
    case ValueLookup::unknown_kind:
        return value_marker::start_unknown_kind;
    case ValueLookup::outside_table:
        return value_marker::start_outside_table;
    case ValueLookup::not_a_value:
        break;
    }
    return value_marker::start_not_a_value;
}

double operand_of(const std::vector<ChannelRun>& channels, const ValueSpec& spec) {
    double value = 0.0;
    switch (look_up_value(channels, spec, value)) {
    case ValueLookup::found:
    case ValueLookup::plain_number:
        return value;
    case ValueLookup::unknown_kind:
        return value_marker::operand_unknown_kind;
    case ValueLookup::outside_table:
        return value_marker::operand_outside_table;
    case ValueLookup::not_a_value:
        break;
    }
    return value_marker::operand_not_a_value;
}

} // namespace

void evaluate_channels(AnalysisContext& context, StreamState& state, int row, double point_number) {
    evaluate_channels(context, state, row, point_number, system_alarm_hooks());
}

void evaluate_channels(AnalysisContext& context, StreamState& state, int /*row*/, double point_number,
                       const AlarmHooks& hooks) {
    const std::vector<ChannelEntry>& entries = context.config.channels;
    std::vector<ChannelRun>& channels = state.channels;
    assert(channels.size() == entries.size());
    const double sample_interval = context.device.sample_interval;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ChannelEntry& entry = entries[i];
        ChannelRun& run = channels[i];
        if (entry.is_computed()) run.value = start_value_of(channels, entry.start_value);
        if (entry.action == channel_action::intake_only) continue;

        for (const FunctionTerm& term : entry.functions) {
            run.value = apply_function_term(term.operation, run.value, operand_of(channels, term.operand));
        }
        if (entry.mav_size <= 0) continue;

        // Every row enters the moving average twice: once before the
        // frequency step and once for the alarms.
        MovingAverage& mav = run.mav;
        const double value = run.value;
        mav.add(value);
        if (entry.frequency_mode != frequency_mode_off && mav.is_full()) {
            detect_frequency(entry, run, point_number, sample_interval, context.log);
        }
        if (entry.alarms.empty()) {
            mav.add(value);
            continue;
        }
        double average = 0.0;
        if (mav.add_and_average(value, average, false)) {
            check_mav_alarms(context, entry, run, static_cast<int>(i), average, hooks);
        }
    }
}
