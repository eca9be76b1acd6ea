/*
 * Measures a channel's frequency from the distance between upward crossings of a level.
 * detect_frequency smooths the value and compares the averages before and after it;
 * note_upward_crossing places the crossing between two rows and keeps it in the entry for the next
 * period.
 */
#include "measure/analysis/frequency_detection.h"

#include <cstdint>
#include <cstdio>

namespace {

// P * 0.25 truncated toward zero, as a window size (0 keeps the size).
uint32_t quarter_of(double period) {
    const double quarter = period * 0.25;
    // Written negated so that NaN also gives 0. A period of 10 gives 2.5 and so 2; a period of 3
    // gives 0.75 and so 0.
    if (!(quarter >= 1.0)) return 0;
    if (quarter >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(quarter);
}

} // namespace

void detect_frequency(ChannelEntry& entry, double point_number, double sample_interval, MessageLog& log) {
    const double level = entry.frequency_mode == frequency_mode_mav_level ? entry.mav.average()
                                                                          : static_cast<double>(entry.frequency_mode);
    entry.previous_average = static_cast<float>(entry.frequency_mav.average());
    double average = 0.0;
    if (!entry.frequency_mav.add_and_average(entry.value, average, false)) return;

    const double previous = entry.previous_average;
    if (!(previous < level && level <= average)) return;
    note_upward_crossing(entry, level, previous, average, point_number, 1.0 / sample_interval, log);
}

void note_upward_crossing(ChannelEntry& entry, double level, double previous, double average, double point_number,
                          double samples_per_second, MessageLog& log) {
    // Linear interpolation, as the share of a row by which the crossing lies back. With previous
    // 4, level 5 and average 8 it is 1 / (1/3 + 1) = 0.75, so point 100 gives 99.25.
    const double fraction = average == level ? 0.0 : 1.0 / ((level - previous) / (average - level) + 1.0);
    const double crossing = point_number - fraction;
    double period = 0.0;
    // The first crossing has no predecessor and is only recorded. Later, 1000 samples per second
    // and a period of 50 points give 20.
    if (entry.last_crossing > 0.0) {
        period = crossing - entry.last_crossing;
        entry.frequency = static_cast<float>(samples_per_second / period);
        if (entry.frequency_count == frequency_count_adaptive) {
            entry.frequency_mav.set_size(entry.frequency > entry.frequency_factor ? quarter_of(period) : 0);
        }
    }
    if (log.debug_level_max.load(std::memory_order_relaxed) >= log_level::progress) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "0-crossing: cross_level=%g  prev.avg=%g  new avg=%g  point=%.0f  points_in_period=%g  "
                      "c->frequency=%g  new mav-size=%u",
                      level, previous, entry.frequency_mav.average(), point_number, period,
                      static_cast<double>(entry.frequency), entry.frequency_mav.capacity());
        log.log_message(text, log_level::progress, log_target::file_and_hand_over);
    }
    entry.last_crossing = crossing;
}
