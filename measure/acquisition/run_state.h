#pragma once
// RunState: the one number that says what Measure is doing, and the only stop
// signal between the front-end thread and the worker threads (90 = stopped).
// Read and stored atomically; wait_for_stop lets a worker sleep until the
// state becomes 90 or its pause is over, whichever comes first.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum RunStateValue : int32_t {
    run_undefined = 0,
    run_device_opened = 10,
    run_single_measurements = 20,
    run_streaming = 30,
    run_get_all_channels = 40,
    run_stopped = 90,
};

class RunState {
public:
    int get_run_state() const { return value_.load(std::memory_order_acquire); }
    // Stores `value` and returns the previous state; wakes every wait_for_stop.
    int set_run_state(int value);
    // Sleeps up to `milliseconds`; returns early (true) once the state is 90.
    bool wait_for_stop(int milliseconds) const;
    bool wait_for_stop(std::chrono::microseconds wait) const;
    // Sleeps up to `wait` until the state is 90 or `ready()` holds (tested
    // under the wake lock); true when either came first. Whoever makes
    // `ready()` true calls wake_waiters after it, so no wake-up is lost.
    template <typename Ready>
    bool wait_for_stop_or(std::chrono::microseconds wait, Ready ready) const {
        std::unique_lock<std::mutex> lock(wake_lock_);
        return wake_.wait_for(lock, std::max(wait, std::chrono::microseconds(0)),
                              [&] { return get_run_state() == run_stopped || ready(); });
    }
    // Wakes every wait of this run state, so that each tests its condition again.
    void wake_waiters() const;

    // The program stops the measurement itself (a write error, too little
    // disk space): stores 90 and remembers it until the next stream starts,
    // also when the user had pressed Stop before (a failing last write).
    void stop_by_program();
    bool stopped_by_program() const { return stopped_by_program_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> value_{run_undefined};
    std::atomic<bool> stopped_by_program_{false}; // cleared when the state becomes 30
    // Guards no data: taken around each test of a wait's condition and by
    // every wake, so that no waiter misses a change between its test and its sleep.
    mutable std::mutex wake_lock_;
    mutable std::condition_variable wake_;
};

// "undefined", "device_opened", "single measurements", "streaming",
// "get all every second", "stopped" or "unknown". A negative value stands
// for the current state of `current`.
const char* run_state_text(int value, const RunState& current);
