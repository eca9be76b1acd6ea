#pragma once
// TimeUsage: where the analysis thread's time goes. At each checkpoint the
// time since the previous one is added to the checkpoint's action number;
// one clock reading per checkpoint ends one interval and starts the next.

#include <array>
#include <cstdint>
#include <string>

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
    void checkpoint(int action);
    double total(int action) const { return seconds_[static_cast<std::size_t>(action)]; }
    // "Time usage for action " and "%i:%12.6f | " for every action with time.
    std::string text() const;

private:
    std::array<double, action_count> seconds_{};
    int64_t last_ = 0;   // counter reading of the last checkpoint
    double seconds_per_tick_ = 1e-9;
};
