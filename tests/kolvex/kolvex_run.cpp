/*
 * Runs the kolvex program for the tests and builds the summary text they expect from it. A test
 * passes arguments and a working directory to run_kolvex, then compares the captured output with a
 * string ending in summary_text. The expected text is formatted here independently of the program,
 * so a change to the program's summary layout has to be repeated here.
 */
#include "kolvex_run.h"

#include "tests/support/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef KOLVEX_BINARY
#error "KOLVEX_BINARY must name the kolvex program"
#endif

RunResult run_kolvex(const std::string& directory, const std::vector<std::string>& arguments) {
    const ProgramRun run = run_program(KOLVEX_BINARY, arguments, directory);
    RunResult result;
    result.output = run.out;
    result.errors = run.err;
    // Statuses of 128 and above all become -1, so they cannot be mistaken for an ordinary exit
    // status.
    result.status = run.status < 128 ? run.status : -1;
    return result;
}

std::string summary_text(const Summary& s) {
    std::string text = "\n";
    char line[256];
    // With a rate, the pattern must hold two conversions, an integer and then a double; without
    // one, just the integer.
    auto add = [&](const char* pattern, int64_t count, bool with_rate) {
        if (with_rate) {
            std::snprintf(line, sizeof line, pattern, static_cast<long long>(count),
                          static_cast<double>(count) / static_cast<double>(s.lines));
        } else {
            std::snprintf(line, sizeof line, pattern, static_cast<long long>(count));
        }
        text += line;
    };
    // Rates divide by the line count, so a run that read no lines gets only the final count.
    if (s.lines > 0) {
        add("jumping   lines:\t%9lli\t--> rate per line:\t%14.9f\r\n", s.jumps, true);
        add("extracted lines:\t%9lli\t--> rate per line:\t%14.3f\r\n", s.extracted, true);
        add("zero-crossings :\t%9lli\t--> rate per line:\t%14.3f\r\n", s.crossings, true);
        add("frequency OK ??:\t%9lli\t--> rate per line:\t%14.3f\r\n", s.out_of_range, true);
        add("periods w overf:\t%9lli\t                          \r\n", s.periods_with_overflow, false);
        text += "overflows  for each channel:\t";
        for (int64_t n : s.overflows)
            text += std::to_string(n) + "\t";
        text += "\r\nunderflows for each channel:\t";
        for (int64_t n : s.underflows)
            text += std::to_string(n) + "\t";
        text += "\r\n";
    }
    add("number of lines:\t%9lli\t", s.lines, false);
    // The summary ends in 30 blanks without a line feed; exact comparisons depend on them.
    text += std::string(30, ' ');
    return text;
}
