#pragma once
// run_check: one pass over the input file with the line checks, the progress
// line and the summary.

#include "kolvex/check_settings.h"

#include <cstdint>

class ConsoleOutput;
class LineChecker;
class LineReader;
class OutputFiles;

// Exit status of the run: 2 when the input file cannot be opened (its message
// is then all that is printed), else 0 whatever the run found or failed on.
int run_check(const CheckSettings& settings, ConsoleOutput& console);

// The reading phase: every line of `reader` through `checker` with a progress
// line every 100000 lines, until the end, the last line of the range or the
// first failure (reported on the console); then `files` (may be null) are
// flushed and the summary of the first `columns` columns is printed.
// With `fused` the lines are split and their columns read in one pass when
// the actions allow it (LineChecker::reads_columns_only); without, every line
// goes through check_next_line. The output is the same byte for byte.
void check_lines(LineReader& reader, uint64_t input_length, LineChecker& checker, OutputFiles* files, int columns,
                 ConsoleOutput& console, bool fused = true);
