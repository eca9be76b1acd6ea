/*
 * Changes the run state and wakes the threads sleeping on it. Every store of the state is followed
 * by a wake-up, and both timed waits end in wait_for_stop_or, which tests the state again.
 */
#include "measure/acquisition/run_state.h"

int RunState::set_run_state(int value) {
    if (value == run_streaming) {
        // Cleared before the exchange publishes 30, so a thread that reads this 30 does not see
        // the previous stream's flag.
        stopped_by_program_.store(false, std::memory_order_release);
    }
    int previous = value_.exchange(value, std::memory_order_acq_rel);
    wake_waiters();
    return previous;
}

void RunState::wake_waiters() const {
    {
        // Taking the lock orders the change before a waiter's test of its
        // condition, so no waiter can miss it between its test and its sleep.
        std::lock_guard<std::mutex> guard(wake_lock_);
    }
    wake_.notify_all();
}

void RunState::stop_by_program() {
    // Set before the state becomes 90, so a worker woken by that 90 already finds it true.
    stopped_by_program_.store(true, std::memory_order_release);
    set_run_state(run_stopped);
}

bool RunState::wait_for_stop(int milliseconds) const {
    return wait_for_stop(std::chrono::milliseconds(milliseconds));
}

bool RunState::wait_for_stop(std::chrono::microseconds wait) const {
    // The extra condition never holds, so true can only mean state 90.
    return wait_for_stop_or(wait, [] { return false; });
}

const char* run_state_text(int value, const RunState& current) {
    if (value < 0) {
        value = current.get_run_state();
    }
    switch (value) {
    case run_undefined:
        return "undefined";
    case run_device_opened:
        return "device_opened";
    case run_single_measurements:
        return "single measurements";
    case run_streaming:
        return "streaming";
    case run_get_all_channels:
        return "get all every second";
    case run_stopped:
        return "stopped";
    default:
        return "unknown";
    }
}
