#include "common/moving_average.h"

#include <algorithm>
#include <new>

namespace {

// The buffer always has room for 16 values more than the window.
std::size_t room_for(uint32_t capacity) {
    return static_cast<std::size_t>(capacity) + 16;
}

std::unique_ptr<double[]> make_items(uint32_t capacity) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[room_for(capacity)]);
}

} // namespace

MovingAverage::MovingAverage(const MovingAverage& other)
    : capacity_(other.capacity_), count_(other.count_), position_(other.position_), sum_(other.sum_) {
    if (other.items_) {
        items_ = make_items(capacity_);
        items_room_ = items_ ? room_for(capacity_) : 0;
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
    if (items_) {
        spare_ = std::move(items_);
        spare_room_ = items_room_;
        items_room_ = 0;
    }
}

bool MovingAverage::reserve() {
    if (items_) return true;
    const std::size_t room = room_for(capacity_);
    if (spare_ && spare_room_ >= room) {
        items_ = std::move(spare_); // its old values are never read: the window fills anew
        items_room_ = spare_room_;
    } else {
        spare_.reset();
        items_ = make_items(capacity_);
        if (!items_) return false;
        items_room_ = room;
    }
    spare_room_ = 0;
    return true;
}

void MovingAverage::add_while_filling(double x) {
    if (!items_ && !reserve()) return; // out of memory: the value is dropped
    if (count_ >= capacity_) {
        add_to_full(x);
        return;
    }
    if (++position_ >= capacity_) position_ = 0;
    ++count_;
    items_[position_] = x;
    sum_ += x;
}
