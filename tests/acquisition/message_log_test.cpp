// The run state and the message log: targets, thresholds, the hand-over from
// worker threads and the list limit.
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_state.h"
#include "tests/support/recording_events.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, a log writing to a file in it, and a recording window as the
// log's list. Members are built in the order declared: folder takes its path from temp_, and log,
// declared last, is destroyed before the window whose address it was given.
class MessageLogTest : public ::testing::Test {
protected:
    // Only names the file. The level-zero test relies on this not creating it.
    void SetUp() override {
        debug_file = (folder / "debug.log").string();
        log.attach_events(&window);
        log.set_debug_filename(debug_file);
    }

    // Reads the file while the log is still alive, so a line must have reached it by the time
    // log_message returns.
    std::string file_text() { return TempFolder::read_file(debug_file); }

    TempFolder temp_{"measure_log"};
    const fs::path folder = temp_.path();
    std::string debug_file;
    RecordingEvents window;
    MessageLog log;
};

TEST(RunStateText, TableUnknownAndCurrent) {
    RunState state;
    // 55 lies between known states and must give "unknown" rather than the nearest one; -1, tried
    // below, asks for the current state instead.
    const std::pair<int, const char*> table[] = {
        {0, "undefined"},  {10, "device_opened"},        {20, "single measurements"},
        {30, "streaming"}, {40, "get all every second"}, {90, "stopped"},
        {55, "unknown"}};
    for (const auto& [value, text] : table) {
        EXPECT_STREQ(run_state_text(value, state), text) << value;
    }
    EXPECT_EQ(state.set_run_state(30), 0);
    EXPECT_STREQ(run_state_text(-1, state), "streaming");
}

TEST(RunStateWait, AStopWakesALongWait) {
    RunState state;
    state.set_run_state(run_streaming);
    bool woke_by_stop = false;
    std::thread waiter([&] { woke_by_stop = state.wait_for_stop(600000); });
    // Gives the waiter time to enter its wait, so that the stop normally arrives during it and not
    // before.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.set_run_state(run_stopped);
    waiter.join(); // a lost wake-up would hang here for ten minutes
    EXPECT_TRUE(woke_by_stop);
}

TEST_F(MessageLogTest, FileLevelZeroShowsInTheListOnlyAndCreatesNoFile) {
    log.set_debug_level_file(0);
    log.set_debug_level_screen(1);
    log.log_message("Program started", 1, log_target::file_and_list);
    EXPECT_TRUE(window.has_message("Program started"));
    EXPECT_FALSE(fs::exists(debug_file));
}

TEST_F(MessageLogTest, LineLayoutAndTextsWithPercentAreKeptAsTheyAre) {
    log.set_debug_level_file(4);
    log.log_message("100% done %s %i", 2, log_target::file);
    const std::string text = file_text();
    // 12 characters of time, 5 of separator, 15 of text, 2 of line end: 34. The percent signs must
    // come through without being read as printf conversions.
    ASSERT_EQ(text.size(), 12 + 5 + 15 + 2);
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[8], '.');
    EXPECT_EQ(text.substr(12), "  |  100% done %s %i\r\n");
    EXPECT_TRUE(window.list().empty());
}

TEST_F(MessageLogTest, AWorkerReachesTheListOnlyThroughTheHandOver) {
    window.attach(nullptr);
    log.set_debug_level_file(4);
    log.set_debug_level_screen(4);
    std::thread worker([&] {
        log.log_message("from the worker, file and hand-over", 1, log_target::file_and_hand_over);
        log.log_message("from the worker, file and list", 1, log_target::file_and_list);
    });
    worker.join();
    EXPECT_TRUE(window.list().empty()); // nothing reached the list from the worker itself
    EXPECT_EQ(file_text().find("from the worker, file and hand-over") != std::string::npos, true);
    window.process_events(0);
    // Both messages count: the one for file_and_list is handed over too, because it came from
    // another thread.
    EXPECT_EQ(window.hand_overs_, 2);
}

TEST_F(MessageLogTest, ThresholdsDecidePerTarget) {
    log.set_debug_level_file(2);
    log.set_debug_level_screen(0);
    // The maximum of file 2 and screen 0, so level 3 is dropped and level 2 is written. It must
    // also fall again when the file level does, as checked at the end.
    EXPECT_EQ(log.debug_level_max.load(), 2);
    log.log_message("detailed", 3, log_target::file_and_list);
    log.log_message("minor", 2, log_target::file_and_list);
    EXPECT_TRUE(window.list().empty());
    const std::string text = file_text();
    EXPECT_EQ(text.find("detailed"), std::string::npos);
    EXPECT_NE(text.find("minor"), std::string::npos);
    log.set_debug_level_file(0);
    EXPECT_EQ(log.debug_level_max.load(), 0);
}

TEST_F(MessageLogTest, TheListIsClearedWhenItHoldsMoreThanTenThousandLines) {
    for (int i = 0; i < 10001; ++i) {
        log.log_message("line", 1, log_target::list);
    }
    EXPECT_EQ(window.list().size(), 10001u);
    log.log_message("next", 1, log_target::list, true);
    ASSERT_EQ(window.list().size(), 1u);
    // Skips the 12 characters of time and the 5 of separator.
    EXPECT_EQ(window.list()[0].substr(17), "next");
    EXPECT_EQ(window.top_, -3); // scrolling with fewer than four lines
}

} // namespace
