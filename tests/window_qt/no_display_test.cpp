// The real measure program without a usable display: it says how to measure
// headless and ends with status 2, whether no display is named or the named
// one cannot be opened.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Outcome {
    int status = -1;    // exit status, or 128 + signal
    std::string errors; // what it wrote to stderr
};

// Runs measure with the window's display settings replaced by `environment`.
Outcome run_measure(const std::string& environment) {
    const ProgramRun run = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment + " '" +
                                     MEASURE_BINARY + "' --driver sim");
    return Outcome{run.status, run.err};
}

TEST(NoDisplayTest, SaysHowToRunHeadlessAndEndsWithStatusTwo) {
    // env's own status 134 or 128 + signal would show a crash.
    for (const char* environment : {"", "DISPLAY=:59999", "QT_QPA_PLATFORM=no-such-platform"}) {
        SCOPED_TRACE(std::string("environment '") + environment + "'");
        const Outcome outcome = run_measure(environment);
        EXPECT_EQ(outcome.status, 2) << outcome.errors;
        EXPECT_NE(outcome.errors.find("measure CONFIG --headless"), std::string::npos) << outcome.errors;
    }
}

} // namespace
