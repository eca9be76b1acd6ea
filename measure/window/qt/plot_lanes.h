#pragma once
// PlotLanes: where each series of the live plot lies when every shown
// series has a lane of its own. The chart's value axis then runs from 0 to
// the number of lanes; lane 0 is the top one, and each lane maps its own
// value range into the middle of its height, so that a series of a few
// millivolts and one of thousands of counts both fill their lane. Hidden
// series have no lane. Each lane follows its data until the user zooms or
// pans its values.

#include <vector>

class PlotLanes {
public:
    // The part of a lane's height left free above and below its range.
    static constexpr double padding = 0.08;

    // One lane for each shown series, in order (series beyond `shown` have none).
    void assign(const std::vector<bool>& shown);
    int count() const { return count_; }
    // The lane of series s, or -1 when it has none.
    int lane_of(int s) const;
    // The series shown in the lane at chart height y, or -1.
    int series_at(double y) const;

    // The value range of series s; set_range makes the lane show [low, high].
    double low(int s) const;
    double high(int s) const;
    void set_range(int s, double low, double high);

    // Value of series s to chart height and back.
    double to_chart(int s, double value) const;
    double from_chart(int s, double y) const;
    // Chart height of the lane's lower and upper end of its range.
    double bottom_of(int s) const;
    double top_of(int s) const;

private:
    struct Range {
        double low = -1.0;
        double high = 1.0;
    };
    std::vector<int> lane_;
    std::vector<int> series_of_lane_;
    std::vector<Range> range_;
    int count_ = 0;
};
