/*
 * Checks the stopwatch, the shifted wall clock and the time stamp against fixed values where the
 * input can be set, and against bounds where the real clock is read. Readings of running clocks
 * are bracketed: one taken before and one after limit what the tested call may return, so a slow
 * machine does not fail the exact comparisons. Tests that depend on the time zone share a fixture
 * that changes TZ for the whole process and restores it, so they must not run beside other threads
 * that use local time.
 */
#include "common/stopwatch.h"
#include "common/time_stamp.h"
#include "common/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StopwatchTest, UnitsScaleTheSameTicks) {
    EXPECT_EQ(Stopwatch::counter_frequency(), 1e9);
    Stopwatch watch(unit_milliseconds);
    watch.restart();
    double ticks = watch.elapsed(unit_ticks);
    EXPECT_GE(ticks, 0.0);
    EXPECT_LT(ticks, 1e9);

    // A fixed start makes the units comparable: ten seconds ago.
    watch.start = Stopwatch::read_counter() - 10'000'000'000LL;
    // At 1e9 counts a second, 10'000'000'000 counts back is 10 seconds. This reading is the lower
    // bound for the later ones, as the watch keeps running.
    const double seconds = watch.elapsed(unit_seconds);
    EXPECT_GE(seconds, 10.0);
    EXPECT_LT(seconds, 20.0);
    struct Case {
        int unit;
        double factor;
    };
    // The unknown units 9 and -1 have factor 1.0 because they must read as seconds.
    const std::vector<Case> cases = {
        {unit_picoseconds, 1e12},
        {unit_nanoseconds, 1e9},
        {unit_microseconds, 1e6},
        {unit_milliseconds, 1e3},
        {unit_seconds, 1.0},
        {unit_minutes, 1.0 / 60},
        {unit_hours, 1.0 / 3600},
        {unit_days, 1.0 / 86400},
        {9, 1.0},
        {-1, 1.0},
    };
    // Dividing by the factor brings a reading back to seconds: about 10,000 in milliseconds gives
    // 10 again. The 5 seconds of slack cover the time that passes between the readings.
    for (const auto& c : cases) {
        double value = watch.elapsed(c.unit) / c.factor;
        EXPECT_GE(value, seconds) << "unit " << c.unit;
        EXPECT_LT(value, seconds + 5.0) << "unit " << c.unit;
    }
    EXPECT_GE(watch.elapsed(), seconds * 1000.0); // the default unit
    EXPECT_GE(watch.elapsed(unit_ticks), 1e10);
}

// Sets TZ for one test and puts the previous zone back afterwards.
class TimeZoneTest : public ::testing::Test {
protected:
    // Changing the variable alone is not enough: tzset makes the C library take over the new zone.
    void use_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetUp() override {
        const char* previous = std::getenv("TZ");
        // An unset TZ means the system's zone and an empty one means UTC, so the flag keeps apart
        // what the string alone could not.
        had_zone_ = previous != nullptr;
        // Copied, because the pointer from getenv may no longer be valid after setenv.
        if (had_zone_) previous_ = previous;
    }
    void TearDown() override {
        if (had_zone_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_zone_ = false;
    std::string previous_;
};

// A clock made late in a system second reads its start on past that
// second's end: its seconds count from when it was made.
TEST(ShiftedWallClockTest, ReadsItsStartForAWholeSecond) {
    using namespace std::chrono;
    // Starting at least 900 ms into a second puts its end less than 100 ms away, so the clock
    // under test crosses it while still young.
    while (duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000 < 900)
        std::this_thread::sleep_for(5ms);
    // This is 22:59:59 UTC, so the midnight is that of a zone one hour ahead.
    const std::time_t start = 1'772'319'599; // a second before a midnight
    const auto made_before = steady_clock::now();
    const ShiftedWallClock clock(start);
    const auto made_after = steady_clock::now();
    const std::time_t second = std::time(nullptr);
    while (std::time(nullptr) == second)
        std::this_thread::sleep_for(5ms);
    // Whole seconds counted from after the construction to before the reading give the least the
    // clock may have advanced; the outer pair gives the most. Usually both are 0, so a clock that
    // moved on with the system second would show 1 and fail.
    const auto least = duration_cast<seconds>(steady_clock::now() - made_after).count();
    const std::time_t shown = clock.now();
    const auto most = duration_cast<seconds>(steady_clock::now() - made_before).count();
    EXPECT_GE(shown - start, least);
    EXPECT_LE(shown - start, most);
}

TEST(TimeStampTest, TimeOfDayAndMilliseconds) {
    struct Case {
        double seconds;
        std::string text;
        int milliseconds;
    };
    // Whole days drop out: 45296 is 12 * 3600 + 34 * 60 + 56. A double of that size cannot hold
    // .007 exactly, yet it must still give 7, while 0.9999999 must not round up to the next
    // second.
    const std::vector<Case> cases = {
        {3661.5, "01:01:01.500", 500},    {0.0, "00:00:00.000", 0},
        {86399.999, "23:59:59.999", 999}, {86400.0 * 19723 + 45296.007, "12:34:56.007", 7}, // 2024-01-01 12:34:56.007
        {0.9999999, "00:00:00.999", 999},                                                   // never a fourth digit
    };
    for (const auto& c : cases) {
        TimeStamp stamp;
        stamp.seconds = c.seconds;
        EXPECT_EQ(stamp.time_of_day_text(), c.text);
        // Twelve characters and the terminating null.
        char out[13];
        EXPECT_EQ(stamp.time_of_day_text(out), 12);
        EXPECT_STREQ(out, c.text.c_str());
        EXPECT_EQ(stamp.milliseconds(), c.milliseconds) << c.seconds;
    }
}

TEST(TimeStampTest, ConstructionAndSecondsSince) {
    TimeStamp empty;
    EXPECT_EQ(empty.seconds, 0.0);
    TimeStamp now(true, false);
    EXPECT_GT(now.seconds, 1.6e9);
    EXPECT_GE(now.seconds_since(), 0.0);
    EXPECT_LT(now.seconds_since(), 5.0);
    const int millis = now.milliseconds();
    EXPECT_GE(millis, 0);
    EXPECT_LE(millis, 999);
}

TEST_F(TimeZoneTest, LocalStampIsTheLocalWallClock) {
    struct Case {
        const char* zone;
        double offset;
    };
    // "DST all year" rules make the daylight-saving hour certain today.
    const std::vector<Case> cases = {
        {"UTC0", 0.0},
        {"XST-5", 5 * 3600.0},
        {"XST3", -3 * 3600.0},
        {"XST-1XDT,0/0,J365/25", 2 * 3600.0},
        {"XST5XDT,0/0,J365/25", -4 * 3600.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        use_zone(c.zone);
        TimeStamp before(true, false);
        TimeStamp local(true, true);
        TimeStamp after(true, false);
        // The local stamp is taken between two UTC stamps, so its distance is at least the offset
        // from the first and at most the offset from the second. POSIX zones count westwards:
        // XST-5 is five hours ahead, and XDT adds one hour to its standard time.
        EXPECT_GE(local.seconds - before.seconds, c.offset - 0.001);
        EXPECT_LE(local.seconds - after.seconds, c.offset + 0.001);

        // Mode 1 of the local stamp and mode 0 of a UTC stamp show the same clock.
        const std::string shown = local.format("%H:%M:%S", 1);
        // The second may change between the stamps, so either neighbour may match.
        EXPECT_TRUE(shown == before.format("%H:%M:%S", 0) || shown == after.format("%H:%M:%S", 0)) << shown;
    }
}

TEST_F(TimeZoneTest, FormatModes) {
    use_zone("XST-1XDT-2,M3.5.0/2,M10.5.0/3"); // Central European rules
    TimeStamp summer;
    summer.seconds = 1720000000.75; // 2024-07-03 09:46:40.75 UTC
    TimeStamp winter;
    winter.seconds = 1705320185.123; // 2024-01-15 12:03:05.123 UTC
    struct Case {
        const TimeStamp* stamp;
        const char* pattern;
        int mode;
        std::string text;
    };
    // Mode 1 shows UTC and mode 0 local time, two hours ahead in summer and one in winter. Mode 60
    // shows local time 60 seconds later. The .75 is cut off, not rounded.
    const std::vector<Case> cases = {
        {&summer, "%H:%M:%S", 1, "09:46:40"},
        {&summer, "%H:%M:%S", 0, "11:46:40"},
        {&summer, "%H:%M:%S", 60, "11:47:40"},
        {&winter, "%H:%M:%S", 0, "13:03:05"},
        {&winter, "%Y%m%d ", 1, "20240115 "},
        {&winter, "_%Y%m%d_%H%M%S", 1, "_20240115_120305"},
        {&winter, "%d.%m.%y ", 1, "15.01.24 "},
        {&winter, "%y-%m-%d ", 1, "24-01-15 "},
        {&winter, "", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stamp->format(c.pattern, c.mode), c.text) << c.pattern << " " << c.mode;
}

TEST_F(TimeZoneTest, BuildStampText) {
    use_zone("UTC0");
    EXPECT_EQ(build_stamp_text(false, 0, false, true), "");
    struct Case {
        bool milliseconds;
        int style;
        bool time;
        std::size_t length;
        std::string shape; // 'd' stands for a digit
    };
    // Styles 1 and 2 put a date with a trailing blank in front, 9 characters; 0 and 7 give no
    // date. With the time (8) and milliseconds (4) the first case makes 21.
    const std::vector<Case> cases = {
        {true, 1, true, 21, "dd.dd.dd dd:dd:dd.ddd"},
        {false, 2, true, 17, "dd-dd-dd dd:dd:dd"},
        {false, 2, false, 9, "dd-dd-dd "},
        {true, 0, false, 4, ".ddd"},
        {false, 7, true, 8, "dd:dd:dd"},
    };
    for (const auto& c : cases) {
        std::string text = build_stamp_text(c.milliseconds, c.style, c.time, false);
        // Must stop the test on a mismatch, as the loop indexes the shape by the length of the
        // text.
        ASSERT_EQ(text.size(), c.shape.size()) << text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (c.shape[i] == 'd')
                EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
            else
                EXPECT_EQ(text[i], c.shape[i]) << text;
        }
    }
    // The date is today's UTC date.
    TimeStamp now(true, false);
    std::string expected = now.format("%d.%m.%y ", 1);
    std::string text = build_stamp_text(false, 1, false, false);
    if (text != expected) expected = TimeStamp(true, false).format("%d.%m.%y ", 1); // midnight passed
    EXPECT_EQ(text, expected);
}

} // namespace
