/*
 * Averages the watched column and reports each rise of the average from below zero to zero or
 * above. step detects the crossing and report_crossing derives time and frequency from the line
 * number and the crossing before. That state carries over between calls, so lines must be passed
 * in ascending order.
 */
#include "kolvex/frequency_check.h"

#include "common/text_file.h"
#include "kolvex/console_output.h"
#include "kolvex/text_format.h"

#include <cmath>
#include <limits>

int32_t truncated_magnitude(double x) {
    double magnitude = std::fabs(x);
    // The negated test also catches NaN, and keeps the cast below away from values an int32_t
    // cannot hold.
    if (!(magnitude < 2147483648.0)) return std::isnan(magnitude) ? 0 : std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(magnitude);
}

FrequencyCheck::FrequencyCheck(const CheckSettings& settings, bool to_screen)
    : settings_(settings), to_screen_(to_screen) {
    // Without the lower bound, a negative setting such as the default -1 would convert to a huge
    // unsigned size.
    frequency_average_.set_size(settings.num_of_values < 2 ? 1u : static_cast<uint32_t>(settings.num_of_values));
}

void FrequencyCheck::step(double v, int64_t line, CheckCounters& counters, const CheckOutputs& outputs) {
    double mean = 0.0;
    if (!frequency_average_.add_and_average(v, mean, false)) return;
    current_average_ = mean;
    if (truncated_magnitude(v) == 32767) ++period_overflows_;
    // The previous average starts positive, so the first one cannot report. An average going from
    // -2 to 0 counts; going on from 0 to 3 does not count again.
    if (previous_average_ < 0.0 && previous_average_ * current_average_ <= 0.0) {
        report_crossing(line, counters, outputs);
    }
    previous_average_ = current_average_;
}

void FrequencyCheck::report_crossing(int64_t line, CheckCounters& counters, const CheckOutputs& outputs) {
    ++counters.crossings;
    double time = static_cast<double>(line - 1) * settings_.interval * 1e-6;
    double frequency = time != previous_crossing_time_ ? 1.0 / (time - previous_crossing_time_) : -1.0;
    int64_t reported_line = line - settings_.num_of_values / 2;
    bool out_of_range = frequency < settings_.min_frequency || frequency > settings_.max_frequency;

    record_.clear();
    append_format(record_, "%lli\t%.6f\t%.6f\t%lli", static_cast<long long>(reported_line), time, frequency,
                  static_cast<long long>(period_overflows_));
    if (out_of_range) {
        // Counted before the record goes out, so a write that fails cannot lose it.
        ++counters.out_of_range;
        record_ += "\tfrequency out of range";
    }
    record_ += '\n';
    if (to_screen_ && outputs.console != nullptr) {
        outputs.console->write(record_);
        outputs.console->flush();
    }
    if (outputs.frequency_file != nullptr) outputs.frequency_file->write(record_);
    if (period_overflows_ > 0) {
        period_overflows_ = 0;
        ++counters.periods_with_overflow;
    }
    previous_crossing_time_ = time;
}
