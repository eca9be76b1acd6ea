/*
 * Sizes the two stores that hold a live plot's rows, and fills and searches the reader's one. The
 * ring between the threads gets its full memory in reset, while the reader's store grows row by
 * row and then overwrites its oldest row. Both need reset before rows arrive, since it sets the
 * series count that places each row's values.
 */
#include "measure/analysis/plot_samples.h"

#include <algorithm>

void PlotSampleRing::reset(uint32_t stream, int series, int rows_per_block) {
    stream_ = stream;
    series_ = std::max(series, 0);
    written_.store(0, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
    if (series_ == 0) {
        capacity_ = 0;
        times_.clear();
        values_.clear();
        return;
    }
    const std::size_t row_bytes = sizeof(double) + sizeof(float) * static_cast<std::size_t>(series_);
    const std::size_t wanted = std::max<std::size_t>(
        min_rows, static_cast<std::size_t>(std::max(rows_per_block, 1)) * static_cast<std::size_t>(blocks_of_room));
    const std::size_t most = std::min(wanted, max_bytes / row_bytes);
    // Rounds down to a power of two, because slot() masks the running count with capacity_ - 1:
    // one series at 1000 rows per block wants 8000 rows and gets 4096.
    capacity_ = 1;
    while (capacity_ * 2 <= most)
        capacity_ *= 2;
    times_.assign(capacity_, 0.0);
    values_.assign(capacity_ * static_cast<std::size_t>(series_), 0.0f);
}

void PlotSamples::reset(uint32_t stream, int series, double row_seconds) {
    stream_ = stream;
    series_ = std::max(series, 1);
    start_ = 0;
    size_ = 0;
    const std::size_t row_bytes = sizeof(double) + sizeof(float) * static_cast<std::size_t>(series_);
    std::size_t rows = max_bytes / row_bytes;
    // The extra row closes the span: one row every 0.5 s gives 21 rows, which reach over 10 s.
    if (row_seconds > 0.0) rows = std::min(rows, static_cast<std::size_t>(keep_seconds / row_seconds) + 1);
    limit_ = std::max<std::size_t>(rows, 2);
    // Memory is taken as rows come, up to the limit.
    times_.clear();
    values_.clear();
}

void PlotSamples::add(double time, const float* values) {
    if (times_.size() < limit_) {
        times_.push_back(time);
        values_.insert(values_.end(), values, values + series_);
        ++size_;
        return;
    }
    // Once full, the new row takes the oldest row's slot and the next slot becomes the oldest;
    // size_ stays as it is.
    const std::size_t at = start_;
    start_ = (start_ + 1) % times_.size();
    times_[at] = time;
    std::copy_n(values, series_, values_.begin() + static_cast<std::ptrdiff_t>(at * static_cast<std::size_t>(series_)));
}

std::size_t PlotSamples::first_at_or_after(double t) const {
    std::size_t low = 0;
    std::size_t high = size_;
    // Rows before low are earlier than t and rows from high on are not, which relies on rows
    // having been added in ascending time.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (time(middle) < t) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}
