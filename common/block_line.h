#pragma once
// The block line of a raw data file: after the last row of each block, on
// the same line, the block's start and end time, its running index, its
// serial and its rows, each field followed by a blank and a tab, then
// " last line of block" and the line end (CR LF):
//   "0.000000 \t0.100213 \t1 \t1 \t3 \t last line of block\r\n"
// measure writes it, the viewer finds blocks by it, the benches make it;
// this is the one place that spells it.

#include <cstddef>
#include <string_view>

// How every block line ends before its line end: a reader finds the block
// line of a row by it.
inline constexpr std::string_view block_line_tail = " \t last line of block";

// Writes the block line with its CR LF and a zero byte into the `room`
// bytes at `out`, as snprintf does: returns the length of the whole line
// (more than room - 1 when it was cut).
int format_block_line(char* out, std::size_t room, double start_time, double end_time, int running_index, int serial,
                      unsigned long rows);
