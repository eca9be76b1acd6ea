#include "measure/acquisition/drdaq_run_clock.h"

RunClock::RunClock(int unit) : default_unit(unit), start_(Stopwatch::read_counter()) {}

void RunClock::restart() {
    start_.store(Stopwatch::read_counter());
}

double RunClock::elapsed() const {
    return elapsed(default_unit);
}

double RunClock::elapsed(int unit) const {
    // A Stopwatch copy carries the unit arithmetic; only the start is shared.
    Stopwatch view(reader_);
    view.start = start_.load();
    return view.elapsed(unit);
}
