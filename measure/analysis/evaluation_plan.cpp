#include "measure/analysis/evaluation_plan.h"

#include "measure/analysis/channel_evaluation.h"
#include "measure/analysis/channel_evaluation_values.h"
#include "measure/analysis/frequency_detection.h"

#include <cassert>

namespace {

bool is_known_operation(int operation) {
    switch (operation) {
    case term_operation::add:
    case term_operation::subtract:
    case term_operation::multiply:
    case term_operation::divide:
    case term_operation::power:
        return true;
    default:
        return false;
    }
}

} // namespace

// The lookup of look_up_value, done once: a reference becomes a pointer to
// the field it reads; a plain number or a marker becomes a constant.
EvaluationPlan::Operand EvaluationPlan::resolve(const ValueSpec& spec, bool start) const {
    std::vector<ChannelEntry>& channels = context_.config.channels;
    Operand operand;
    if (spec.vt_type & vt_channel_bit) {
        const int32_t n = channel_number_of(spec.number);
        if (!in_channel_table(channels, n)) {
            operand.constant = start ? value_marker::start_outside_table : value_marker::operand_outside_table;
            return operand;
        }
        ChannelEntry& entry = channels[static_cast<std::size_t>(n)];
        if (spec.vt_type & vt_value_bit) {
            operand.source = Source::value;
            operand.from = &entry.value;
        } else if (spec.vt_type & vt_mav_bit) {
            operand.source = Source::mav;
            operand.from = &entry.mav;
        } else if (spec.vt_type & vt_frequency_bit) {
            operand.source = Source::frequency;
            operand.from = &entry.frequency;
        } else {
            operand.constant = start ? value_marker::start_unknown_kind : value_marker::operand_unknown_kind;
        }
        return operand;
    }
    if (spec.vt_type & vt_plain_number) {
        operand.constant = spec.number;
    } else {
        operand.constant = start ? value_marker::start_not_a_value : value_marker::operand_not_a_value;
    }
    return operand;
}

EvaluationPlan::EvaluationPlan(AnalysisContext& context, const AlarmHooks& hooks) : context_(context), hooks_(hooks) {
    std::vector<ChannelEntry>& channels = context.config.channels;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ChannelEntry& entry = channels[i];
        Step step{};
        step.entry = &entry;
        step.index = static_cast<int>(i);
        step.computed = entry.is_computed();
        step.evaluated = entry.action != channel_action::intake_only;
        if (step.computed) step.start = resolve(entry.start_value, true);
        step.first_term = static_cast<uint32_t>(terms_.size());
        if (step.evaluated) {
            // An unknown operation leaves the value as it is, and reading its
            // operand changes nothing: such terms are left out.
            for (const FunctionTerm& term : entry.functions) {
                if (is_known_operation(term.operation))
                    terms_.push_back(Term{term.operation, resolve(term.operand, false)});
            }
            step.mav = entry.mav_size > 0;
            step.frequency = entry.frequency_mode != frequency_mode_off;
            step.alarms = !entry.alarms.empty();
        }
        step.term_count = static_cast<uint32_t>(terms_.size()) - step.first_term;
        if (!step.computed && step.term_count == 0 && !step.mav) continue; // nothing to do per row
        step.mav_only = !step.computed && step.term_count == 0 && step.mav && !step.frequency && !step.alarms;
        steps_.push_back(step);
    }
}

void EvaluationPlan::evaluate(double point_number) {
    const double sample_interval = context_.device.sample_interval;
    const Term* const terms = terms_.data();
    for (const Step& step : steps_) {
        ChannelEntry& entry = *step.entry;
        if (step.mav_only) {
            entry.mav.add_twice(entry.value); // as below, without the tests
            continue;
        }
        if (step.computed) entry.value = static_cast<float>(step.start.read());
        if (!step.evaluated) continue;

        for (const Term* term = terms + step.first_term; term != terms + step.first_term + step.term_count; ++term) {
            entry.value = apply_function_term(term->operation, entry.value, term->operand.read());
        }
        if (!step.mav) continue;

        // Every row enters the moving average twice: once before the
        // frequency step and once for the alarms.
        MovingAverage& mav = entry.mav;
        const double value = entry.value;
        if (!step.frequency && !step.alarms) {
            mav.add_twice(value);
            continue;
        }
        mav.add(value);
        if (step.frequency && mav.is_full()) {
            detect_frequency(entry, point_number, sample_interval, context_.log);
        }
        if (!step.alarms) {
            mav.add(value);
            continue;
        }
        double average = 0.0;
        if (mav.add_and_average(value, average, false)) {
            check_mav_alarms(context_, entry, step.index, average, hooks_);
        }
    }
}
