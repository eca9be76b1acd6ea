#include "common/moving_average.h"

#include <algorithm>
#include <new>

namespace {

// The buffer always has room for 16 values more than the window.
std::unique_ptr<double[]> make_items(uint32_t capacity) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[static_cast<std::size_t>(capacity) + 16]);
}

} // namespace

MovingAverage::MovingAverage(const MovingAverage& other)
    : capacity_(other.capacity_), count_(other.count_), position_(other.position_), sum_(other.sum_) {
    if (other.items_) {
        items_ = make_items(capacity_);
        if (items_)
            std::copy(other.items_.get(), other.items_.get() + count_, items_.get()); // only held values are set
        else
            count_ = 0, sum_ = 0.0, position_ = capacity_ - 1; // no room: start empty
    }
}

MovingAverage& MovingAverage::operator=(const MovingAverage& other) {
    if (this != &other) {
        MovingAverage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void MovingAverage::set_size(uint32_t n) {
    if (n > 0) capacity_ = n;
    sum_ = 0.0;
    count_ = 0;
    position_ = capacity_ - 1;
    items_.reset();
}

void MovingAverage::add_while_filling(double x) {
    if (!items_) {
        items_ = make_items(capacity_);
        if (!items_) return; // out of memory: the value is dropped
    }
    if (count_ >= capacity_) {
        add_to_full(x);
        return;
    }
    if (++position_ >= capacity_) position_ = 0;
    ++count_;
    items_[position_] = x;
    sum_ += x;
}
