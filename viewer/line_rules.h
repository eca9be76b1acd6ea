#pragma once
// How the viewer reads one line of a recording: the same rules as the
// checker, so that a marker stands exactly where the checker reports one.
// A line is examined when it begins with a letter or a digit, or with a
// minus sign followed by a digit (a row whose first sample is negative);
// its columns are the non-empty tab-separated fields, read leniently.

#include "kolvex/frequency_check.h"

#include <cstdint>
#include <string_view>

namespace viewer {

// The raw sample values that the unit gives for an over- and an underflow.
inline constexpr double overflow_value = 32767.0;
inline constexpr double underflow_value = -32767.0;

// Whether the checker examines this line (counts, jumps); other lines
// (empty lines, lines beginning with a blank, a tab or a sign without a
// digit) are skipped.
bool is_examined_line(std::string_view line);

// Whether the line begins with a number (a digit, or '-' and a digit): such
// lines are rows of samples; examined lines beginning with a letter are text.
bool begins_with_number(std::string_view line);

// Reads columns 0 .. count-1 of an examined line into `values`, as the
// checker reads them: tabs in a row count as one, a missing column reads as
// 0, a field is read as its longest numeric prefix (0 when there is none).
void read_columns(std::string_view line, int count, double* values);
// The same for a line followed in memory by at least 8 readable bytes, the
// first of them no digit (the lines of ChunkedLines): plain integers are
// read 8 bytes at a time.
void read_columns_padded(std::string_view line, int count, double* values);

// The number of leading non-empty fields that hold no blank: the samples of
// a row (the block line that follows a block's last row has blanks in each
// of its fields).
int count_sample_fields(std::string_view line);

// |x| truncated toward zero to a 32-bit integer, saturated (NaN gives 0):
// the magnitude of a difference the checker compares with a threshold.
using ::truncated_magnitude;

// The block line that follows the last row of a block in a raw data file:
// its times (seconds since its stream started), running index and rows.
struct BlockLine {
    double start_time = 0.0;
    double end_time = 0.0;
    int64_t running_index = 0;
    int64_t serial = 0;
    int64_t count = 0;
};

// Finds and reads the block line at the end of `line`; false when there is none.
bool parse_block_line(std::string_view line, BlockLine& block);

} // namespace viewer
