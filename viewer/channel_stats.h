#pragma once
// ChannelStats: what the viewer keeps of a run of samples of one channel:
// the smallest and largest value, the largest jump magnitude between
// consecutive examined lines, and whether an over- or underflow is among them.

#include <algorithm>
#include <cstdint>

namespace viewer {

struct ChannelStats {
    static constexpr uint8_t has_samples = 1;
    static constexpr uint8_t has_overflow = 2;
    static constexpr uint8_t has_underflow = 4;

    float min = 0.0f;
    float max = 0.0f;
    int32_t max_jump = -1; // truncated magnitude; -1 when no difference was taken
    uint8_t flags = 0;

    bool empty() const { return (flags & has_samples) == 0; }

    void add_value(double value) {
        const float v = static_cast<float>(value);
        if (empty()) {
            min = max = v;
        } else {
            min = std::min(min, v);
            max = std::max(max, v);
        }
        flags |= has_samples;
    }

    // Jump magnitudes and flags without a value (from a line that is no sample).
    void add_events(const ChannelStats& other) {
        max_jump = std::max(max_jump, other.max_jump);
        flags |= other.flags & (has_overflow | has_underflow);
    }

    void merge(const ChannelStats& other) {
        if (other.empty()) {
            add_events(other);
            return;
        }
        if (empty()) {
            min = other.min;
            max = other.max;
        } else {
            min = std::min(min, other.min);
            max = std::max(max, other.max);
        }
        max_jump = std::max(max_jump, other.max_jump);
        flags |= other.flags;
    }

    // Whether a jump above `threshold` lies in here (the checker's test: the
    // truncated magnitude greater than the threshold, compared as doubles).
    bool jumps_above(double threshold) const { return max_jump >= 0 && static_cast<double>(max_jump) > threshold; }
};

} // namespace viewer
