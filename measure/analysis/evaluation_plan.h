#pragma once
// EvaluationPlan: the per-row work of evaluate_channels, prepared once per
// stream. The channel table does not change while a stream runs, so every
// reference of a start value or FUNCTION operand is resolved once to where
// its value lives (or to its number or marker), and entries without per-row
// work (intake only, not computed) are left out. Evaluating a row through
// the plan gives exactly what evaluate_channels gives: the same entries in
// the same order, the same arithmetic, the same averages and messages.

#include "measure/analysis/alarm_actions.h"
#include "measure/analysis/analysis_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class EvaluationPlan {
public:
    // Prepares the evaluation of context.config.channels, whose size must
    // stay as it is while the plan is used.
    explicit EvaluationPlan(AnalysisContext& context, const AlarmHooks& hooks = system_alarm_hooks());

    // evaluate_channels for one row.
    void evaluate(double point_number);

    // Entries with per-row work.
    std::size_t steps() const { return steps_.size(); }

private:
    // Where a start value or operand comes from.
    enum class Source : uint8_t { constant, value, mav, frequency };
    struct Operand {
        Source source = Source::constant;
        const void* from = nullptr; // the float value or frequency, or the MovingAverage
        double constant = 0.0;
        double read() const {
            switch (source) {
            case Source::value:
            case Source::frequency:
                return *static_cast<const float*>(from);
            case Source::mav:
                return static_cast<const MovingAverage*>(from)->average();
            case Source::constant:
                break;
            }
            return constant;
        }
    };
    struct Term {
        int operation;
        Operand operand;
    };
    struct Step {
        ChannelEntry* entry;
        bool mav_only; // a measured channel whose MAV is all its work: the common case
        int index;
        bool computed;  // type 2: starts from `start`
        bool evaluated; // action not 0
        bool mav;       // mav_size > 0
        bool frequency; // frequency_mode asks for a frequency
        bool alarms;    // has alarm rules
        Operand start;
        uint32_t first_term; // in terms_
        uint32_t term_count;
    };

    Operand resolve(const ValueSpec& spec, bool start) const;

    AnalysisContext& context_;
    const AlarmHooks& hooks_;
    std::vector<Step> steps_;
    std::vector<Term> terms_;
};
