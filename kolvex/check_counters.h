#pragma once
// CheckCounters: what a run found, printed in its summary. 64-bit, so files
// of any size count correctly; they print as the 32-bit ones would while small.

#include "kolvex/check_settings.h"

#include <cstdint>

struct CheckCounters {
    int64_t lines = 0;                    // lines read; also the number of the current line
    int64_t jumps = 0;                    // (line, column) pairs with a jump
    int64_t extracted = 0;                // examined lines holding the extract string
    int64_t crossings = 0;                // zero crossings of the watched average
    int64_t out_of_range = 0;             // crossings with a frequency outside the bounds
    int64_t periods_with_overflow = 0;    // crossings whose period held an over- or underflow
    int64_t overflows[max_columns] = {};  // per column, values equal to 32767
    int64_t underflows[max_columns] = {}; // per column, values equal to -32767
};
