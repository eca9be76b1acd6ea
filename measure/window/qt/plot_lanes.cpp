/*
 * Places the shown series in stacked lanes and converts between their values and chart heights.
 * assign sets up the mapping between series and lanes in both directions, and the placing methods
 * look it up on every call. Value ranges are kept by series number, apart from that mapping, and a
 * series number out of range gives a default instead of reading past a vector.
 */
#include "measure/window/qt/plot_lanes.h"

#include <cmath>

void PlotLanes::assign(const std::vector<bool>& shown) {
    lane_.assign(shown.size(), -1);
    series_of_lane_.clear();
    // The ranges are never cut back here, so a hidden series still has its range when it is shown
    // again.
    if (range_.size() < shown.size()) range_.resize(shown.size());
    for (std::size_t s = 0; s < shown.size(); ++s) {
        if (!shown[s]) continue;
        lane_[s] = static_cast<int>(series_of_lane_.size());
        series_of_lane_.push_back(static_cast<int>(s));
    }
    count_ = static_cast<int>(series_of_lane_.size());
}

int PlotLanes::lane_of(int s) const {
    return s >= 0 && static_cast<std::size_t>(s) < lane_.size() ? lane_[static_cast<std::size_t>(s)] : -1;
}

int PlotLanes::series_at(double y) const {
    if (count_ == 0 || !std::isfinite(y)) return -1;
    // Lane 0 is at the top: chart heights count_ - 1 to count_.
    const int lane = count_ - 1 - static_cast<int>(std::floor(y));
    // With three lanes, y = 2.4 gives lane 0, while y = 3.0 gives lane -1 and so no series.
    if (lane < 0 || lane >= count_) return -1;
    return series_of_lane_[static_cast<std::size_t>(lane)];
}

double PlotLanes::low(int s) const {
    return s >= 0 && static_cast<std::size_t>(s) < range_.size() ? range_[static_cast<std::size_t>(s)].low : -1.0;
}

double PlotLanes::high(int s) const {
    return s >= 0 && static_cast<std::size_t>(s) < range_.size() ? range_[static_cast<std::size_t>(s)].high : 1.0;
}

void PlotLanes::set_range(int s, double low, double high) {
    // Keeps high - low above zero, because to_chart divides by it.
    if (s < 0 || !std::isfinite(low) || !std::isfinite(high) || !(high > low)) return;
    if (range_.size() <= static_cast<std::size_t>(s)) range_.resize(static_cast<std::size_t>(s) + 1);
    range_[static_cast<std::size_t>(s)] = Range{low, high};
}

double PlotLanes::bottom_of(int s) const {
    const int lane = lane_of(s);
    // With three lanes, lane 0 has its range between 2.08 and 2.92.
    return lane < 0 ? 0.0 : count_ - 1 - lane + padding;
}

double PlotLanes::top_of(int s) const {
    const int lane = lane_of(s);
    return lane < 0 ? 0.0 : count_ - lane - padding;
}

double PlotLanes::to_chart(int s, double value) const {
    const double bottom = bottom_of(s);
    return bottom + (value - low(s)) / (high(s) - low(s)) * (top_of(s) - bottom);
}

double PlotLanes::from_chart(int s, double y) const {
    const double bottom = bottom_of(s);
    return low(s) + (y - bottom) / (top_of(s) - bottom) * (high(s) - low(s));
}
