#include "measure/acquisition/reading_schedule.h"

#include <algorithm>

ReadingSchedule::ReadingSchedule(double interval) : interval_(interval), expected_(interval), due_(interval) {}

void ReadingSchedule::restart(double now) {
    expected_ = now + interval_;
    due_ = expected_;
    first_empty_ = -1.0;
    last_empty_ = -1.0;
    lead_ = 0.0;
}

double ReadingSchedule::after_fetch(double now, uint32_t rows, uint32_t room) {
    if (rows == 0) {
        if (now < due_) {
            return due_; // too early to tell anything (the stream's first pass, the pass after a reading)
        }
        if (first_empty_ < 0.0) first_empty_ = now;
        last_empty_ = now;
        // Within what the clocks may differ by, or late by a little: a poll
        // step; late by far: a quarter of the lateness, at most slowest_poll.
        const double late = now - (expected_ + interval_ * clock_tolerance);
        return now + std::clamp(late / 4.0, poll_step, slowest_poll);
    }
    double base;
    if (last_empty_ >= 0.0) {
        base = last_empty_; // the reading came after that look
        // Looks that found nothing before it: the lead was larger than needed by their span.
        lead_ = std::max(0.0, lead_ - (last_empty_ - first_empty_));
    } else {
        // There at the first look: it came earlier than the bounds said, by
        // how much is unknown. Look earlier next time, by twice as much as
        // last time when that happens again.
        base = now;
        lead_ = std::clamp(2.0 * lead_, poll_step, std::max(poll_step, interval_ / 2.0));
    }
    expected_ = base + interval_;
    due_ = expected_ - std::max(lead_, interval_ * clock_tolerance);
    first_empty_ = -1.0;
    last_empty_ = -1.0;
    return rows >= room ? now : due_;
}
