// The worker threads of a stream: the actions they run, the start failure's
// message box, and no ended threads left behind by repeated starts.
#include "measure/acquisition/worker_threads.h"
#include "tests/support/recording_events.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Counts the actions it is asked to run; each returns at once.
struct CountingActions {
    ThreadAction action() {
        return [this](int action) { ++runs[action == action_analysis ? 1 : 0]; };
    }
    std::atomic<int> runs[2] = {0, 0};
};

void wait_for_end(WorkerThreads& threads, RecordingEvents& window) {
    for (int i = 0; i < 2000 && threads.running() > 0; ++i) {
        window.process_events(1);
    }
    ASSERT_EQ(threads.running(), 0);
}

TEST(WorkerThreads, RepeatedStartsLeaveNoEndedThreadsBehind) {
    RecordingEvents window;
    CountingActions actions;
    WorkerThreads threads(actions.action(), window);
    for (int start = 0; start < 5; ++start) {
        ASSERT_EQ(threads.start_thread(action_measurement), 0);
        ASSERT_EQ(threads.start_thread(action_analysis), 0);
        wait_for_end(threads, window);
        // Only the two threads of the last start may still wait to be joined.
        EXPECT_LE(threads.tracked_threads(), 2u) << "start " << start;
    }
    EXPECT_EQ(actions.runs[0].load(), 5);
    EXPECT_EQ(actions.runs[1].load(), 5);
    threads.join_all();
    EXPECT_EQ(threads.tracked_threads(), 0u);
}

TEST(WorkerThreads, AFailedStartShowsItsBoxAndTheOtherThreadStillStarts) {
    RecordingEvents window;
    CountingActions actions;
    WorkerThreads threads(actions.action(), window);
    threads.fail_next_start_for_test();
    EXPECT_EQ(threads.start_thread(action_measurement), thread_start_failed);
    EXPECT_EQ(threads.start_thread(action_analysis), 0);
    wait_for_end(threads, window);
    ASSERT_EQ(window.boxes().size(), 1u);
    EXPECT_EQ(window.boxes()[0].text, "Starting thread for action 1 failed with errno 11");
    EXPECT_EQ(window.boxes()[0].caption, "");
    EXPECT_EQ(actions.runs[0].load(), 0);
    EXPECT_EQ(actions.runs[1].load(), 1);
}

} // namespace
