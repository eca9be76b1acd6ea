#pragma once
// TimeUsage: where the analysis thread's time goes. At each checkpoint the
// time since the previous one is added to the checkpoint's action number;
// one counter reading per checkpoint ends one interval and starts the next.
// Checkpoints lie in the row loop, so the counter is the processor's time
// stamp counter where there is one (a few nanoseconds a reading), converted
// to seconds against the monotonic clock over the whole run.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Action numbers of the checkpoints.
namespace usage_action {
constexpr int take_block = 10;
constexpr int sample_intake = 12;
constexpr int raw_row = 17;
constexpr int evaluation = 29;
constexpr int print_condition = 32;
constexpr int print_line = 35;
constexpr int print_write = 39;
constexpr int print_window = 41;
constexpr int print_bookkeeping = 45;
constexpr int block_end = 59;
constexpr int pause = 69;
} // namespace usage_action

class TimeUsage {
public:
    static constexpr int action_count = 100;

    TimeUsage();
    void checkpoint(int action) {
        const uint64_t now = read_ticks();
        if (action >= 0 && action < action_count && now > last_) { // a skew between cores adds nothing
            ticks_[static_cast<std::size_t>(action)] += now - last_;
        }
        last_ = now;
    }
    double total(int action) const; // seconds
    // "Time usage for action " and "%i:%12.6f | " for every action with time.
    std::string text() const;

private:
    static uint64_t read_ticks() {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
    }
    double seconds_per_tick() const;

    std::array<uint64_t, action_count> ticks_{};
    uint64_t last_ = 0;
    uint64_t start_ticks_ = 0;
    std::chrono::steady_clock::time_point start_time_;
};
