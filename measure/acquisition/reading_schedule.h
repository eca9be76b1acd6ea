#pragma once
// ReadingSchedule: when the measurement thread looks for the next reading
// of a stream of one reading per block (an interval above 50 ms, up to one
// reading an hour). Polling such a unit at a fixed pace either wakes the
// process many times per reading or fetches each reading late. Instead the
// thread sleeps until the next reading can come at the earliest and looks
// then: the reading is not there yet, which bounds its time from below, and
// a poll step later it is there, which bounds it from above. So each
// reading is fetched at most about a poll step after the unit took it, with
// two wake-ups per reading.
//
// The bounds follow a unit whose clock runs slower or faster than the
// computer's: the first look comes early by what such a clock may gain in
// an interval (100 ppm: 0.36 s an hour), the poll step holds as long as
// it may lose, and a
// reading already there at the first look makes the next look come earlier,
// by twice as much each time it happens again, until a look finds nothing.
// A reading that does not come (a unit that stalls or went away) is looked
// for ever less often, at most every slowest_poll seconds, so that the
// unplug check still sees the empty fetches.
//
// Times are seconds on the device's run clock, which starts at the unit's
// start, one interval before its first reading.

#include <cstdint>

class ReadingSchedule {
public:
    // Seconds between the looks while a reading is due and not yet there.
    static constexpr double poll_step = 0.010;
    // The slowest pace of those looks, once a reading is late by far.
    static constexpr double slowest_poll = 0.050;
    // How much faster than the computer's the unit's clock may run.
    static constexpr double clock_tolerance = 1e-4;

    // A stream of one reading every `interval` seconds, started now.
    explicit ReadingSchedule(double interval);

    // A fetch at `now` brought `rows` readings (0: none) where the stream's
    // block has room for `room`: returns when to fetch next (`now` itself
    // when more may be waiting in the unit).
    double after_fetch(double now, uint32_t rows, uint32_t room);
    // The unit was started again at `now` (it had gone away): its first
    // reading comes one interval later.
    void restart(double now);

private:
    double interval_;
    double expected_;         // the earliest time the next reading can come, as far as known
    double due_;              // the first look for it: a little earlier
    double first_empty_ = -1; // the first look at or after due_ that found nothing; -1: none yet
    double last_empty_ = -1;  // the last such look
    double lead_ = 0.0;       // how much earlier than expected the readings came lately
};
