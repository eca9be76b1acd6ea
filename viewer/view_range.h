#pragma once
// ViewRange: the span of samples in view, and how zoom and pan move it,
// always within the recording and never narrower than a few samples.

#include <cstdint>

namespace viewer {

class ViewRange {
public:
    static constexpr double min_span = 8.0;

    // The whole recording of `total` samples.
    void show_all(double total);
    // The recording grew or shrank to `total`: the whole stays whole.
    void set_total(double total);

    // Zooms by `factor` (> 1 closer) keeping the sample at `fraction` (0 left
    // edge, 1 right edge) in its place.
    void zoom(double factor, double fraction);
    // Moves by `fraction` of the span (positive: later samples).
    void pan(double fraction);
    void set(double first, double span);

    double first() const { return first_; }
    double span() const { return span_; }
    double last() const { return first_ + span_; }
    double total() const { return total_; }
    bool shows_all() const { return first_ <= 0.0 && span_ >= total_; }

private:
    void clamp();

    double total_ = 0.0;
    double first_ = 0.0;
    double span_ = 0.0;
};

} // namespace viewer
