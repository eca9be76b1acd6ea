#pragma once
// LineWalker: the checker's view of the lines of one part, line by line:
// the line count, the previous values of the examined lines (0 at the start
// of a part) and the difference of each column to them. Text lines at the
// start of a part (before its first row of numbers) are header lines: the
// checker examines them, the viewer plots no sample for them.

#include "viewer/line_rules.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace viewer {

struct ExaminedLine {
    uint32_t part = 0;
    int64_t line = 0;       // the checker's line number in its part, from 1
    bool is_sample = false; // false for a header line
    bool compared = false;  // the checker compares from line 2 on
    const double* values = nullptr;
    const double* differences = nullptr;
    std::string_view text;
};

class LineWalker {
public:
    explicit LineWalker(int channels) : values_(channels), previous_(channels), differences_(channels) {}

    // Starts a part, or a place inside one after `line_before` lines (then no
    // header line can follow; the previous values are only right after the
    // first examined line).
    void begin_part(uint32_t part, int64_t line_before) {
        part_ = part;
        line_ = line_before;
        in_header_ = line_before == 0;
        std::fill(previous_.begin(), previous_.end(), 0.0);
    }

    // Starts inside a part after `line_before` lines, as one pass over the
    // part would be there: in its header or not, and the values of the
    // examined line before (`previous`, or 0 when there is none).
    void resume_part(uint32_t part, int64_t line_before, bool in_header, const double* previous) {
        part_ = part;
        line_ = line_before;
        in_header_ = in_header;
        for (std::size_t c = 0; c < previous_.size(); ++c)
            previous_[c] = previous != nullptr ? previous[c] : 0.0;
    }

    // Counts the next line; true when the checker examines it, with `out`
    // filled. The line must come from ChunkedLines (see read_columns_padded).
    bool take(std::string_view text, ExaminedLine& out) {
        ++line_;
        if (!is_examined_line(text)) return false;
        const int n = static_cast<int>(values_.size());
        read_columns_padded(text, n, values_.data());
        for (int c = 0; c < n; ++c) {
            differences_[c] = values_[c] - previous_[c];
            previous_[c] = values_[c];
        }
        if (in_header_ && begins_with_number(text)) in_header_ = false;
        out.part = part_;
        out.line = line_;
        out.is_sample = !in_header_;
        out.compared = line_ > 1;
        out.values = values_.data();
        out.differences = differences_.data();
        out.text = text;
        return true;
    }

    int64_t line() const { return line_; }

private:
    uint32_t part_ = 0;
    int64_t line_ = 0;
    bool in_header_ = true;
    std::vector<double> values_;
    std::vector<double> previous_;
    std::vector<double> differences_;
};

} // namespace viewer
