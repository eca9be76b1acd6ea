/*
 * The constructor turns the channel table into flat arrays of steps, and evaluate walks them for a
 * row. While building, resolve binds operands to addresses, the steps go into values_, averages_
 * or watched_, and add_step records in runs_ the order in which to visit them. The steps write
 * straight into the ChannelRun objects of the stream, so a step reads what earlier steps of the
 * same row left there. An operand naming an entry further down the table reads what that entry
 * holds before its own steps have run.
 */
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
// the field it reads; a plain number or a marker becomes a number of the plan.
EvaluationPlan::Operand EvaluationPlan::resolve(std::vector<ChannelRun>& channels, const ValueSpec& spec, bool start) {
    // The channel bit is tested before the plain number bit, and below it value, average and
    // frequency in that order: with several bits set, the first one tested decides. `start` does
    // no more than choose between the two sets of markers.
    Operand operand;
    float number = 0.0f;
    if (spec.vt_type & vt_channel_bit) {
        const int32_t n = channel_number_of(spec.number);
        // The range is tested before the table is indexed; a number outside it yields a marker, so
        // the operand can still be read like any other.
        if (!in_channel_table(channels, n)) {
            number = start ? value_marker::start_outside_table : value_marker::operand_outside_table;
        } else {
            ChannelRun& entry = channels[static_cast<std::size_t>(n)];
            if (spec.vt_type & vt_value_bit) {
                operand.number = &entry.value;
                return operand;
            }
            if (spec.vt_type & vt_mav_bit) {
                // The average is kept as a pointer to the object, because it has to be computed
                // when the operand is read, not now.
                operand.mav = &entry.mav;
                return operand;
            }
            if (spec.vt_type & vt_frequency_bit) {
                operand.number = &entry.frequency;
                return operand;
            }
            number = start ? value_marker::start_unknown_kind : value_marker::operand_unknown_kind;
        }
    } else if (spec.vt_type & vt_plain_number) {
        number = spec.number;
    } else {
        number = start ? value_marker::start_not_a_value : value_marker::operand_not_a_value;
    }
    // The address taken here must outlive later calls that add more numbers. push_back on a deque
    // leaves references to its elements valid, which a growing vector would not.
    numbers_.push_back(number);
    operand.number = &numbers_.back();
    return operand;
}

// Lengthens the last run when `index` follows it directly in the same kind, else begins a new one.
// Value steps 0, 1, 2, then average step 0, then value step 3 give {value, 0, 3}, {average, 0, 1},
// {value, 3, 4}. Call it before the push_back of the step, while the size of the array is still
// the index of the new step.
void EvaluationPlan::add_step(Kind kind, uint32_t index) {
    if (!runs_.empty() && runs_.back().kind == kind && runs_.back().end == index) {
        ++runs_.back().end;
    } else {
        runs_.push_back(Run{kind, index, index + 1});
    }
}

EvaluationPlan::EvaluationPlan(AnalysisContext& context, StreamState& state, const AlarmHooks& hooks)
    : context_(context), hooks_(hooks) {
    const std::vector<ChannelEntry>& entries = context.config.channels;
    std::vector<ChannelRun>& channels = state.channels;
    // The two tables are matched by index alone, so entry i and run i must belong to the same
    // channel.
    assert(channels.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ChannelEntry& entry = entries[i];
        ChannelRun& run = channels[i];
        const bool computed = entry.is_computed();
        const bool evaluated = entry.action != channel_action::intake_only;
        // The terms are kept as an index and a count, not as a pointer, since terms_ may
        // reallocate while later entries add to it.
        ValueStep value{&run.value, computed, Operand{}, static_cast<uint32_t>(terms_.size()), 0};
        if (computed) value.start = resolve(channels, entry.start_value, true);
        if (evaluated) {
            // An unknown operation leaves the value as it is, and reading its
            // operand changes nothing: such terms are left out.
            for (const FunctionTerm& term : entry.functions) {
                if (is_known_operation(term.operation))
                    terms_.push_back(Term{term.operation, resolve(channels, term.operand, false)});
            }
        }
        // Counted from what was really added: with 5 terms present and three functions of which
        // one is unknown, first_term is 5 and term_count is 7 - 5 = 2.
        value.term_count = static_cast<uint32_t>(terms_.size()) - value.first_term;
        // Without a start value and without a known term nothing here would change the value, so
        // the entry gets no value step.
        const bool has_value_step = computed || value.term_count > 0;
        const bool has_average_step = evaluated && entry.mav_size > 0;
        if (has_value_step) {
            add_step(Kind::value, static_cast<uint32_t>(values_.size()));
            values_.push_back(value);
        }
        if (has_average_step) {
            const bool frequency = entry.frequency_mode != frequency_mode_off;
            const bool alarms = !entry.alarms.empty();
            if (!frequency && !alarms) {
                add_step(Kind::average, static_cast<uint32_t>(averages_.size()));
                averages_.push_back(AverageStep{&run.value, &run.mav});
            } else {
                add_step(Kind::watched, static_cast<uint32_t>(watched_.size()));
                watched_.push_back(WatchedStep{&entry, &run, static_cast<int>(i), frequency,
                                               entry.frequency_mode == frequency_mode_mav_level, alarms});
            }
        }
        // An entry with both steps counts once.
        if (has_value_step || has_average_step) ++entries_with_work_;
    }
}

inline void EvaluationPlan::evaluate_value(const ValueStep& step) const {
    // The start value overwrites the result of the row before; an entry that is not computed
    // starts from the value already in its run.
    if (step.computed) *step.value = static_cast<float>(step.start.read());
    const Term* const first = terms_.data() + step.first_term;
    for (const Term* term = first; term != first + step.term_count; ++term) {
        // Stored after every term: an operand may be this entry's own value.
        *step.value = apply_function_term(term->operation, *step.value, term->operand.read());
    }
}

// As evaluate_channels: the value enters the average, the frequency sees
// the average in between, the value enters again and the alarms see the
// average after it.
inline void EvaluationPlan::evaluate_watched(const WatchedStep& step, double point_number) {
    const ChannelEntry& entry = *step.entry;
    ChannelRun& run = *step.run;
    MovingAverage& mav = run.mav;
    const double value = run.value;
    if (step.frequency) {
        double between = 0.0;
        // `between` is a sum, which is why the next line divides it by the count to get the level.
        // The smoothing average is left untouched when the call returns false.
        if (mav.add_twice(value, between)) { // nothing in between reads the average but the level
            const double level = step.level_is_mav ? between / mav.count() : static_cast<double>(entry.frequency_mode);
            MovingAverage& smoothing = run.frequency_mav;
            // Narrowed to float and read back from there, as in detect_frequency, so that both
            // compare the same number with the level.
            run.previous_average = static_cast<float>(smoothing.average());
            double average = 0.0;
            if (smoothing.add_and_average(value, average, false)) {
                const double previous = run.previous_average;
                // Strictly below before and at or above now: with level 2, going from 1.5 to 2.0
                // is a crossing, and going on from 2.0 to 2.5 is not a second one.
                if (previous < level && level <= average) {
                    note_upward_crossing(entry, run, level, previous, average, point_number, samples_per_second_,
                                         context_.log);
                }
            }
        }
        if (step.alarms && mav.is_full()) check_mav_alarms(context_, entry, run, step.index, mav.average(), hooks_);
        return;
    }
    // Without a frequency this step exists for its alarms, since the constructor makes a watched
    // step only when one of the two is on; `alarms` needs no test here.
    mav.add(value);
    double average = 0.0;
    if (mav.add_and_average(value, average, false)) check_mav_alarms(context_, entry, run, step.index, average, hooks_);
}

void EvaluationPlan::evaluate(double point_number) {
    // The quotient a crossing needs, made again only when the interval changes.
    const double sample_interval = context_.device.sample_interval;
    // The stored interval starts as NaN, which equals nothing, so the first row always computes
    // the quotient.
    if (!(sample_interval == sample_interval_)) {
        sample_interval_ = sample_interval;
        samples_per_second_ = 1.0 / sample_interval;
    }
    for (const Run& run : runs_) {
        switch (run.kind) {
        case Kind::value:
            for (uint32_t s = run.first; s != run.end; ++s)
                evaluate_value(values_[s]);
            break;
        case Kind::average:
            for (uint32_t s = run.first; s != run.end; ++s)
                averages_[s].mav->add_twice(*averages_[s].value);
            break;
        case Kind::watched:
            for (uint32_t s = run.first; s != run.end; ++s)
                evaluate_watched(watched_[s], point_number);
            break;
        }
    }
}
