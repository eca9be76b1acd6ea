/*
 * Finds upward crossings of a level in a smoothed average and turns the distance between two of
 * them into a frequency. detect_frequency feeds the smoothing average and tests for a crossing;
 * note_upward_crossing does the rest and can also be called by code that has made that test
 * itself. Both work on the ChannelRun, where last_crossing carries the state from one crossing to
 * the next.
 */
#include "measure/analysis/frequency_detection.h"

#include <cstdint>
#include <cstdio>

namespace {

// P * 0.25 truncated toward zero, as a window size (0 keeps the size); at
// most the largest moving average, so that a slow signal sampled fast does
// not ask for more memory than a stream may have (its values would be
// dropped when the memory is not there).
uint32_t quarter_of(double period) {
    const double quarter = period * 0.25;
    // Written negated so that NaN also gives 0. A period of 10 gives 2.5 and so 2; a period of 3
    // gives 0.75 and so 0.
    if (!(quarter >= 1.0)) return 0;
    if (quarter >= static_cast<double>(max_mav_size)) return static_cast<uint32_t>(max_mav_size);
    return static_cast<uint32_t>(quarter);
}

} // namespace

void detect_frequency(const ChannelEntry& entry, ChannelRun& run, double point_number, double sample_interval,
                      MessageLog& log) {
    const double level = entry.frequency_mode == frequency_mode_mav_level ? run.mav.average()
                                                                          : static_cast<double>(entry.frequency_mode);
    // Must be read before the new value goes in, which changes the average.
    run.previous_average = static_cast<float>(run.frequency_mav.average());
    double average = 0.0;
    if (!run.frequency_mav.add_and_average(run.value, average, false)) return;

    const double previous = run.previous_average;
    if (!(previous < level && level <= average)) return;
    note_upward_crossing(entry, run, level, previous, average, point_number, 1.0 / sample_interval, log);
}

void note_upward_crossing(const ChannelEntry& entry, ChannelRun& run, double level, double previous, double average,
                          double point_number, double samples_per_second, MessageLog& log) {
    // The part of a row by which the crossing lies before this one. With level 2, previous 1 and
    // average 5 it is 1 / (1/3 + 1) = 0.75, so at point 100 the crossing is 99.25. An average
    // exactly on the level gives 0 without a division by zero.
    const double fraction = average == level ? 0.0 : 1.0 / ((level - previous) / (average - level) + 1.0);
    const double crossing = point_number - fraction;
    double period = 0.0;
    // 0 means no crossing yet: the first one leaves the frequency alone and is logged with a
    // period of 0.
    if (run.last_crossing > 0.0) {
        period = crossing - run.last_crossing;
        run.frequency = static_cast<float>(samples_per_second / period);
        if (entry.frequency_count == frequency_count_adaptive) {
            run.frequency_mav.set_size(run.frequency > entry.frequency_factor ? quarter_of(period) : 0);
        }
    }
    if (log.debug_level_max.load(std::memory_order_relaxed) >= log_level::progress) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "0-crossing: cross_level=%g  prev.avg=%g  new avg=%g  point=%.0f  points_in_period=%g  "
                      "c->frequency=%g  new mav-size=%u",
                      level, previous, run.frequency_mav.average(), point_number, period,
                      static_cast<double>(run.frequency), run.frequency_mav.capacity());
        log.log_message(text, log_level::progress, log_target::file_and_hand_over);
    }
    // Stored last, because the period above needs the crossing before.
    run.last_crossing = crossing;
}
