/*
 * Keeps a window of samples within a total. Each change sets the fields freely and then calls
 * clamp(), which settles the span first because the limit of `first_` depends on it.
 */
#include "viewer/view_range.h"

#include <algorithm>

namespace viewer {

void ViewRange::show_all(double total) {
    total_ = std::max(total, 0.0);
    first_ = 0.0;
    span_ = total_;
    clamp();
}

void ViewRange::set_total(double total) {
    // Asked before `total_` changes, as a grown total would make a whole view look partial.
    const bool whole = shows_all();
    total_ = std::max(total, 0.0);
    if (whole) {
        first_ = 0.0;
        span_ = total_;
    }
    clamp();
}

void ViewRange::zoom(double factor, double fraction) {
    // Written as a negation so that NaN is turned away too.
    if (!(factor > 0.0)) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double anchor = first_ + fraction * span_;
    span_ = span_ / factor;
    first_ = anchor - fraction * span_;
    clamp();
}

void ViewRange::pan(double fraction) {
    first_ += fraction * span_;
    clamp();
}

void ViewRange::set(double first, double span) {
    first_ = first;
    span_ = span;
    clamp();
}

void ViewRange::clamp() {
    // A total of 5 still gives a span of 8, with `first_` at 0.
    const double widest = std::max(total_, min_span);
    span_ = std::clamp(span_, min_span, widest);
    first_ = std::clamp(first_, 0.0, std::max(total_ - span_, 0.0));
}

} // namespace viewer
