/*
 * Records the first pull-out for good: pulled_ stays true after the unit is back, so present() can
 * recover while may_unplug() stays false.
 */
#include "measure/acquisition/simulator/sim_plug.h"

void SimPlug::pull_out() {
    std::lock_guard<std::mutex> guard(lock_);
    // A later pull-out must not move the return time already set.
    if (pulled_) return;
    pulled_ = true;
    back_at_ = Clock::now() + replug_after_;
}

bool SimPlug::present() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !pulled_ || (replug_ && Clock::now() >= back_at_);
}

bool SimPlug::may_unplug() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !pulled_;
}
