/*
 * Turns the tick totals of the checkpoints into seconds and into a line of text.
 */
#include "measure/analysis/time_usage.h"

#include <cstdio>

// last_ is declared before start_ticks_ and so is already set when start_ticks_ copies it.
TimeUsage::TimeUsage() : last_(read_ticks()), start_ticks_(last_), start_time_(std::chrono::steady_clock::now()) {}

// Ticks to seconds, measured over the run so far against the monotonic clock.
double TimeUsage::seconds_per_tick() const {
    const uint64_t ticks = read_ticks() - start_ticks_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
    // When no ticks have passed, the factor is 0 instead of a division by zero.
    return ticks > 0 ? seconds / static_cast<double>(ticks) : 0.0;
}

double TimeUsage::total(int action) const {
    return action >= 0 && action < action_count
               ? static_cast<double>(ticks_[static_cast<std::size_t>(action)]) * seconds_per_tick()
               : 0.0;
}

std::string TimeUsage::text() const {
    // One scale serves the whole line, since each call measures anew and would give a slightly
    // different factor.
    const double scale = seconds_per_tick();
    std::string text = "Time usage for action ";
    char piece[48];
    for (int i = 0; i < action_count; ++i) {
        if (ticks_[static_cast<std::size_t>(i)] > 0) {
            std::snprintf(piece, sizeof piece, "%i:%12.6f | ", i,
                          static_cast<double>(ticks_[static_cast<std::size_t>(i)]) * scale);
            text += piece;
        }
    }
    return text;
}
