#pragma once
// LineChecker: everything the checker does with one line of the input, in
// the order that decides the results: headline copy, first-character test,
// line range start, column checks (over/underflow, jumps, zero crossings),
// extraction, line-range copy and the end of the range. Keeps the only state
// carried from line to line: the counters, the previous column values and
// the frequency check.

#include "kolvex/check_counters.h"
#include "kolvex/check_outputs.h"
#include "kolvex/check_settings.h"
#include "kolvex/frequency_check.h"
#include "kolvex/fused_columns.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A progress line is printed after every this many lines.
constexpr int64_t progress_every = 100000;

// Raised when a line is due for the line range while its step is 0.
struct StepIsZero : std::domain_error {
    StepIsZero() : std::domain_error("step of the line range is 0") {}
};

class LineChecker {
public:
    // `settings` and the outputs must outlive the checker.
    LineChecker(const CheckSettings& settings, const CheckOutputs& outputs);

    // Counts `line` as the next line of the file and checks it. The line must
    // come from a LineReader: the columns are read with 8-byte loads that rely
    // on its padding (8 readable bytes after the line, the first no digit). Returns false
    // when reading must end after it (the last line of the range). Raises
    // FileError when an output file cannot be written, StepIsZero as above.
    bool check_next_line(std::string_view line);

    // Whether check_whole_lines may be used: the actions only examine
    // columns (jumps, over/underflows, frequencies); nothing is extracted or
    // copied, so no headline either.
    bool reads_columns_only() const { return !searches_ && !copies_range_; }

    enum class Stop { lines_done, progress_due, reading_ends };
    // Checks the lines of [first, last) as check_next_line would, each split
    // and its columns read in one pass over the buffer. `last` is just past
    // a line feed and at least LineReader::padding readable bytes follow it (LineReader's
    // whole_lines). Advances `first` past the lines checked. Stops after the
    // last line of the range (reading_ends), after a line whose number is a
    // multiple of progress_every (progress_due), or at `last` (lines_done).
    // Only when reads_columns_only(). Raises FileError as check_next_line.
    Stop check_whole_lines(const char*& first, const char* last);

    const CheckCounters& counters() const { return counters_; }

private:
    void copy_headline(std::string_view line);
    void report_first_character(int64_t number, std::string_view line);
    void examine_columns(std::string_view line, int64_t number);
    void examine_columns_from(int column, const char* p, LineSpan& line, int64_t number);
    void examine_fused(LineSpan& line, int64_t number);
    void check_column(int i, double v, bool at_limit, int64_t number, LineSpan& line);
    void report_jump(int64_t number, int column, double difference, double value, std::string_view line);
    void extract(std::string_view line, int64_t number);
    void copy_range_line(std::string_view line, int64_t number);

    const CheckSettings& settings_;
    CheckOutputs outputs_;
    CheckActions actions_;
    bool examines_columns_;
    bool searches_;
    bool copies_range_;    // the lines file is open or the action l is on
    int frequency_column_; // -1 when no frequency check runs
    CheckCounters counters_;
    double previous_values_[max_columns] = {};
    double reject_below_[max_columns] = {}; // jump_reject_bound of each threshold
    FrequencyCheck frequency_;
    std::string report_; // reused for every report
};

// Whether a line is examined by its first bytes: a letter or a digit, or a
// minus sign followed by a digit (a row whose first sample is negative).
inline bool begins_data_line(std::string_view line) {
    if (line.empty()) return false;
    const auto first = static_cast<unsigned char>(line[0]);
    // A raw data row whose first sample is negative begins with its minus sign.
    if (first == '-') return line.size() > 1 && static_cast<unsigned char>(line[1] - '0') < 10;
    // Letters and digits of ASCII; bytes from 128 up are neither.
    return (first >= '0' && first <= '9') || ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
}

// A bound below which |d| can never be a jump for `threshold` (it may be
// -inf: then every d needs the exact test).
double jump_reject_bound(double threshold);

// Whether line `number` falls on the step of the line range after `headlines`
// (negative multiples count). `step` must not be 0.
bool is_on_step(int64_t number, int64_t headlines, int64_t step);
