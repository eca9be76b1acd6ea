#pragma once
// What the checker prints about the run as a whole: the progress line that
// overwrites itself every 100000 lines, and the summary at the end.

#include "kolvex/check_counters.h"

class ConsoleOutput;

// "\r" and the progress text, no line break; flushed.
void print_progress(const CheckCounters& counters, double progress_percent, ConsoleOutput& console);

// The summary: counters with their rates per line (only when a line was
// read), the over/underflows of the first `columns` columns, the line count.
void print_summary(const CheckCounters& counters, int columns, ConsoleOutput& console);
