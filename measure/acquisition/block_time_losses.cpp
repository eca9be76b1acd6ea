#include "measure/acquisition/block_time_losses.h"

#include <cmath>

namespace {
// A fetch may come this late after the values it delivers: its rows, and
// a thousandth of all rows for two clocks that run apart.
constexpr double jitter_seconds = 0.010;
constexpr double clock_drift = 1e-3;
constexpr double least_tolerance_rows = 2.0;
} // namespace

void BlockTimeLosses::begin(double sample_interval) {
    *this = BlockTimeLosses();
    interval_ = sample_interval > 0.0 && std::isfinite(sample_interval) ? sample_interval : 0.0;
}

double BlockTimeLosses::tolerance(double expected) const {
    return least_tolerance_rows + (interval_ > 0.0 ? jitter_seconds / interval_ : 0.0) + clock_drift * expected;
}

std::optional<BlockTimeLosses::Gap> BlockTimeLosses::block(int32_t running_index, double start, double end,
                                                           uint32_t rows, bool drained) {
    if (interval_ <= 0.0) return std::nullopt;
    const double expected = (end - start) / interval_;
    const double deficit = expected - rows;
    expected_ += expected;
    balance_ += deficit;
    if (deficit > worst_deficit_ || worst_.block == 0) {
        worst_deficit_ = deficit;
        worst_ = Gap{running_index, start, end, 0};
    }
    return drained ? settle(balance_) : std::nullopt;
}

std::optional<BlockTimeLosses::Gap> BlockTimeLosses::empty_fetch(double now, double last_end) {
    if (interval_ <= 0.0 || now < last_end) return std::nullopt;
    // The rows due since the last block have not come: not lost yet, but
    // due, so a unit stalled for good shows (settled without them).
    return settle(balance_ + std::floor((now - last_end) / interval_) - 1.0);
}

std::optional<BlockTimeLosses::Gap> BlockTimeLosses::settle(double balance) {
    settled_ = true;
    // A loss shows as a step of the sum; what it does between steps is jitter.
    const int64_t now_lost =
        balance - static_cast<double>(lost_) > tolerance(expected_) ? static_cast<int64_t>(balance) : lost_;
    std::optional<Gap> gap;
    if (now_lost > lost_) {
        gap = worst_;
        gap->values = now_lost - lost_;
        lost_ = now_lost;
    }
    worst_ = Gap{};
    worst_deficit_ = 0.0;
    return gap;
}

int64_t BlockTimeLosses::lost() const {
    if (interval_ <= 0.0) return -1;
    if (settled_) return lost_;
    // Nothing settled yet (every block full): the unit cannot have lost more
    // than the sum, so a sum within the tolerance is a clean stream.
    return balance_ <= tolerance(expected_) ? 0 : -1;
}
