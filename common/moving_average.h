#pragma once
// MovingAverage: a fixed-size ring of doubles with a running sum (the MAV).
// Constant time per value; the buffer is made at the first value after
// construction or set_size. Not thread-safe.

#include <cstdint>
#include <memory>

class MovingAverage {
public:
    MovingAverage() = default;
    MovingAverage(const MovingAverage& other);
    MovingAverage& operator=(const MovingAverage& other);
    MovingAverage(MovingAverage&&) noexcept = default;
    MovingAverage& operator=(MovingAverage&&) noexcept = default;
    virtual ~MovingAverage() = default;

    // n > 0 becomes the capacity (0 keeps it); always empties the average.
    void set_size(uint32_t n);
    void add(double x);
    // add(x), then the average if the window is full (or, with allow_partial, not empty).
    bool add_and_average(double x, double& average, bool allow_partial);
    double average() const { return count > 0 ? sum / count : 0.0; }
    bool is_full() const { return count == capacity; }

    uint32_t capacity = 1;
    uint32_t count = 0;
    uint32_t position = 0;
    double sum = 0.0;
    std::unique_ptr<double[]> items;
};
