/*
 * Spells the block line in one snprintf format, whose ending must stay identical to
 * block_line_tail in the header.
 */
#include "common/block_line.h"

#include <cstdio>

int format_block_line(char* out, std::size_t room, double start_time, double end_time, int running_index, int serial,
                      unsigned long rows) {
    return std::snprintf(out, room, "%.6f \t%.6f \t%i \t%i \t%lu \t last line of block\r\n", start_time, end_time,
                         running_index, serial, rows);
}
