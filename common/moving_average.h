#pragma once
// MovingAverage: a fixed-size ring of doubles with a running sum (the MAV).
// Constant time per value; the buffer is made at the first value after
// construction or set_size. The memory of a buffer that set_size let go is
// kept and serves the next one when it is large enough, so that an average
// emptied again and again (the frequency's adaptive smoothing at every
// crossing, CLEAR_MAVS of a print entry) does not allocate every time; the
// new buffer starts empty all the same. Not thread-safe.

#include <cstddef>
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
    // Makes the buffer of the window now, so that the first value neither
    // allocates nor can find no memory; the average stays as it is. False
    // when there is no memory for it.
    bool reserve();
    // Takes x; the oldest value leaves a full window. The full window (the
    // case of every row of a long stream) is handled inline here.
    void add(double x) {
        if (full_with_buffer()) {
            add_to_full(x);
        } else if (items_ != nullptr) {
            add_to_filling(x);
        } else {
            add_while_filling(x);
        }
    }
    // add(x) twice, as one step for a full window.
    void add_twice(double x) {
        double ignored = 0.0;
        add_twice(x, ignored);
    }
    // add(x) twice; true when the window was full after the first, and then
    // `between` is the sum it had there (its average is between / count()).
    bool add_twice(double x, double& between) {
        if (full_with_buffer()) {
            double* const items = items_.get();
            uint32_t position = position_ + 1;
            if (position >= capacity_) position = 0;
            double sum = (sum_ + x) - items[position];
            items[position] = x;
            between = sum;
            if (++position >= capacity_) position = 0;
            sum = (sum + x) - items[position]; // read after the store: a window of one
            items[position] = x;
            sum_ = sum;
            position_ = position;
            return true;
        }
        add(x);
        const bool full = is_full();
        between = sum_;
        add(x);
        return full;
    }
    // add(x), then the average if the window is full (or, with allow_partial, not empty).
    bool add_and_average(double x, double& average, bool allow_partial) {
        if (full_with_buffer()) {
            add_to_full(x);
            average = sum_ / count_;
            return true;
        }
        add(x);
        if (count_ < capacity_ && (count_ == 0 || !allow_partial)) return false;
        average = sum_ / count_;
        return true;
    }
    double average() const { return count_ > 0 ? sum_ / count_ : 0.0; }
    bool is_full() const { return count_ == capacity_; }

    uint32_t capacity() const { return capacity_; }
    uint32_t count() const { return count_; }
    uint32_t position() const { return position_; } // of the newest value
    double sum() const { return sum_; }
    const double* items() const { return items_.get(); } // null until the first value

private:
    bool full_with_buffer() const { return count_ == capacity_ && items_ != nullptr; }
    // The oldest value leaves, the running sum takes the difference.
    void add_to_full(double x) {
        if (++position_ >= capacity_) position_ = 0;
        double& oldest = items_[position_];
        sum_ = (sum_ + x) - oldest;
        oldest = x;
    }
    // The window still filling, its buffer made: the value goes behind the others.
    void add_to_filling(double x) {
        if (++position_ >= capacity_) position_ = 0;
        ++count_;
        items_[position_] = x;
        sum_ += x;
    }
    // No buffer yet, or the window still filling.
    void add_while_filling(double x);

    uint32_t capacity_ = 1;
    uint32_t count_ = 0;
    uint32_t position_ = 0;
    double sum_ = 0.0;
    std::unique_ptr<double[]> items_;
    // The memory of the last buffer that set_size let go, and its room in
    // values; taken by the next buffer when it fits.
    std::unique_ptr<double[]> spare_;
    std::size_t spare_room_ = 0;
    std::size_t items_room_ = 0;
};
