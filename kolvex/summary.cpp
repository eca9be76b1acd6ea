/*
 * Turns the checker's counters into console text, during the run and at its end. Both functions
 * only read the counters, and rates are worked out here at the moment of printing.
 */
#include "kolvex/summary.h"

#include "kolvex/console_output.h"

namespace {
// "%lli" takes a long long, while int64_t is plain long on some platforms, such as 64-bit Linux.
long long as_long(int64_t value) {
    return static_cast<long long>(value);
}
} // namespace

void print_progress(const CheckCounters& c, double progress_percent, ConsoleOutput& console) {
    console.format("\r%lli lines, \t%.3f%% \t%lli jumps\t%lli extr\t%lli 0-cross\t%lli f_??", as_long(c.lines),
                   progress_percent, as_long(c.jumps), as_long(c.extracted), as_long(c.crossings),
                   as_long(c.out_of_range));
    console.flush();
}

void print_summary(const CheckCounters& c, int columns, ConsoleOutput& console) {
    // Ends the progress line, which has no line break of its own.
    console.put('\n');
    console.flush();
    // Keeps the divisions below from dividing by zero. As an example, 3 jumps in 200 lines print
    // the rate 0.015000000.
    if (c.lines > 0) {
        double lines = static_cast<double>(c.lines);
        console.format("jumping   lines:\t%9lli\t--> rate per line:\t%14.9f\r\n", as_long(c.jumps),
                       static_cast<double>(c.jumps) / lines);
        console.format("extracted lines:\t%9lli\t--> rate per line:\t%14.3f\r\n", as_long(c.extracted),
                       static_cast<double>(c.extracted) / lines);
        console.format("zero-crossings :\t%9lli\t--> rate per line:\t%14.3f\r\n", as_long(c.crossings),
                       static_cast<double>(c.crossings) / lines);
        console.format("frequency OK ??:\t%9lli\t--> rate per line:\t%14.3f\r\n", as_long(c.out_of_range),
                       static_cast<double>(c.out_of_range) / lines);
        console.format("periods w overf:\t%9lli\t                          \r\n", as_long(c.periods_with_overflow));
        console.write("overflows  for each channel:\t");
        // columns must not exceed the length of the overflow and underflow arrays; it is not
        // checked here.
        for (int i = 0; i < columns; ++i)
            console.format("%lli\t", as_long(c.overflows[i]));
        console.write("\r\nunderflows for each channel:\t");
        for (int i = 0; i < columns; ++i)
            console.format("%lli\t", as_long(c.underflows[i]));
        console.write("\r\n");
    }
    // Neither a line break nor a flush follows; run_check flushes the console afterwards.
    console.format("number of lines:\t%9lli\t%30s", as_long(c.lines), "");
}
