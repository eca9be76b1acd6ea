#pragma once
// EvaluationPlan: the per-row work of evaluate_channels, prepared once per
// stream. The channel table does not change while a stream runs, so every
// reference of a start value or FUNCTION operand is resolved once to where
// its value lives (or to its number or marker), and entries without per-row
// work (intake only, not computed) are left out. Evaluating a row through
// the plan gives exactly what evaluate_channels gives: the same entries in
// the same order, the same arithmetic, the same averages and messages.
//
// The work of an entry is split in up to two steps of their own kinds: its
// value (start value and FUNCTION terms) and its moving average (fed twice,
// plain, or watched by a frequency or alarms). Steps keep the order of the
// table, the value step of an entry before its average step, and a run of
// steps of one kind is done as one loop over an array of that kind. Nothing
// is reordered, so an entry still sees what the table order lets it see.

#include "measure/analysis/alarm_actions.h"
#include "measure/analysis/analysis_context.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

class EvaluationPlan {
public:
    // Prepares the evaluation of context.config.channels in the stream as
    // `state` (made from it), whose channels must stay where they are while
    // the plan is used.
    EvaluationPlan(AnalysisContext& context, StreamState& state, const AlarmHooks& hooks = system_alarm_hooks());
    EvaluationPlan(const EvaluationPlan&) = delete; // steps point into the plan
    EvaluationPlan& operator=(const EvaluationPlan&) = delete;

    // evaluate_channels for one row.
    void evaluate(double point_number);

    // Entries with per-row work.
    std::size_t steps() const { return entries_with_work_; }

private:
    // A start value or operand: a float (a channel's value or frequency, or
    // a number or marker kept by the plan) or a moving average.
    struct Operand {
        const float* number = nullptr;
        const MovingAverage* mav = nullptr;
        double read() const { return mav != nullptr ? mav->average() : static_cast<double>(*number); }
    };
    struct Term {
        int operation;
        Operand operand;
    };
    // The value of an entry: start value (computed channels) and terms.
    struct ValueStep {
        float* value;
        bool computed;
        Operand start;
        uint32_t first_term; // in terms_
        uint32_t term_count;
    };
    // A moving average fed twice with the value and nothing else.
    struct AverageStep {
        const float* value;
        MovingAverage* mav;
    };
    // A moving average with a frequency or alarms between or after its two values.
    struct WatchedStep {
        const ChannelEntry* entry;
        ChannelRun* run;
        int index;
        bool frequency;
        bool level_is_mav; // else the level is frequency_mode
        bool alarms;
    };
    enum class Kind : uint8_t { value, average, watched };
    // Consecutive steps of one kind: [first, end) of that kind's array.
    struct Run {
        Kind kind;
        uint32_t first;
        uint32_t end;
    };

    Operand resolve(std::vector<ChannelRun>& channels, const ValueSpec& spec, bool start);
    void add_step(Kind kind, uint32_t index);
    void evaluate_value(const ValueStep& step) const;
    void evaluate_watched(const WatchedStep& step, double point_number);

    AnalysisContext& context_;
    const AlarmHooks& hooks_;
    std::size_t entries_with_work_ = 0;
    double sample_interval_ = std::numeric_limits<double>::quiet_NaN(); // as of the last row; none yet
    double samples_per_second_ = 0.0;                                   // 1 / sample_interval_
    std::deque<float> numbers_; // operands that are numbers; a deque keeps their places
    std::vector<Term> terms_;
    std::vector<ValueStep> values_;
    std::vector<AverageStep> averages_;
    std::vector<WatchedStep> watched_;
    std::vector<Run> runs_;
};
