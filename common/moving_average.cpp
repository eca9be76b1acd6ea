#include "common/moving_average.h"

#include <algorithm>
#include <new>

namespace {

// The buffer always has room for 16 values more than the window.
std::unique_ptr<double[]> make_items(uint32_t capacity) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[static_cast<std::size_t>(capacity) + 16]);
}

}  // namespace

MovingAverage::MovingAverage(const MovingAverage& other)
    : capacity(other.capacity), count(other.count), position(other.position), sum(other.sum) {
    if (other.items) {
        items = make_items(capacity);
        if (items)
            std::copy(other.items.get(), other.items.get() + count, items.get());   // only held values are set
        else
            count = 0, sum = 0.0, position = capacity - 1;   // no room: start empty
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
    if (n > 0) capacity = n;
    sum = 0.0;
    count = 0;
    position = capacity - 1;
    items.reset();
}

void MovingAverage::add(double x) {
    if (!items) {
        items = make_items(capacity);
        if (!items) return;   // out of memory: the value is dropped
    }
    if (++position >= capacity) position = 0;
    if (count < capacity) {
        ++count;
        items[position] = x;
        sum += x;
    } else {
        sum = (sum + x) - items[position];
        items[position] = x;
    }
}

bool MovingAverage::add_and_average(double x, double& average_out, bool allow_partial) {
    add(x);
    if (count < capacity && (count == 0 || !allow_partial)) return false;
    average_out = sum / count;
    return true;
}
