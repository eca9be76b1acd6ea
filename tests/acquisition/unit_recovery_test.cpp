// What the measurement thread says when the unit stops delivering, at the
// edges of a stop: a stop that comes as the fetch time-out expires says
// nothing more of the unit, and a stop while a reconnecting run waits for
// the unit says the last gap. A device without a driver fails every call,
// like an unplugged unit.
#include "measure/acquisition/unit_recovery.h"
#include "tests/support/recording_events.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

class UnitRecoveryTest : public ::testing::Test {
protected:
    UnitRecoveryTest() {
        log_.attach_events(&events_);
        device_.sample_interval = 1e-4;
        run_state_.set_run_state(run_streaming);
    }
    std::string handed_text() {
        events_.process_events(100);
        std::string text;
        for (const std::string& line : events_.handed())
            text += line + "\n";
        return text;
    }

    RecordingEvents events_;
    MessageLog log_;
    DrDaqDevice device_;
    RunState run_state_;
    RunCounters counters_;
    StreamStart start_;
};

TEST_F(UnitRecoveryTest, AStopAsTheTimeOutExpiresSaysNothingOfTheUnit) {
    for (bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "stop by the program");
        UnitRecovery recovery({0.0, reconnect, 0.05}, start_, device_, run_state_, log_, counters_);
        run_state_.set_run_state(run_stopped); // the user's stop, a moment before
        EXPECT_FALSE(recovery.fetch_failed());
        EXPECT_EQ(handed_text(), "");
        EXPECT_FALSE(run_state_.stopped_by_program());
    }
}

TEST_F(UnitRecoveryTest, AStopWhileTheUnitIsAwaySaysTheLastGap) {
    UnitRecovery recovery({0.0, true, 0.05}, start_, device_, run_state_, log_, counters_);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run_state_.set_run_state(run_stopped);
    });
    EXPECT_FALSE(recovery.fetch_failed());
    stopper.join();
    const std::string text = handed_text();
    EXPECT_NE(text.find("closing it and opening it again every 0.05 s"), std::string::npos) << text;
    std::smatch gap;
    ASSERT_TRUE(std::regex_search(text, gap,
                                  std::regex("The stream ended while the unit was away: a gap of ([0-9.]+) s at its "
                                             "end, about (\\d+) values per channel were not measured")))
        << text;
    EXPECT_GE(std::stod(gap[1]), 0.29);
    EXPECT_NEAR(std::stod(gap[2]), std::stod(gap[1]) * 1e4, 6.0); // the gap is shown to 1 ms
}

} // namespace
