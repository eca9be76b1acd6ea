#include "measure/analysis/time_usage.h"

#include "common/stopwatch.h"

#include <cstdio>

TimeUsage::TimeUsage() : last_(Stopwatch::read_counter()) {
    const double frequency = Stopwatch::counter_frequency();
    seconds_per_tick_ = frequency > 0.0 ? 1.0 / frequency : 0.0;
}

void TimeUsage::checkpoint(int action) {
    const int64_t now = Stopwatch::read_counter();
    if (action >= 0 && action < action_count) {
        seconds_[static_cast<std::size_t>(action)] += static_cast<double>(now - last_) * seconds_per_tick_;
    }
    last_ = now;
}

std::string TimeUsage::text() const {
    std::string text = "Time usage for action ";
    char piece[48];
    for (int i = 0; i < action_count; ++i) {
        if (seconds_[static_cast<std::size_t>(i)] > 0.0) {
            std::snprintf(piece, sizeof piece, "%i:%12.6f | ", i, seconds_[static_cast<std::size_t>(i)]);
            text += piece;
        }
    }
    return text;
}
