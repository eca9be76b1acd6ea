// The headless run's wait for its next thing to do: a worker's hand-over,
// the stream's end and a wake (the stop signals' handler) each end it at
// once; a lost wake-up would hang here for ten minutes.
#include "measure/headless/console_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

TEST(ConsoleEventsWait, AHandOverTheStreamsEndOrAWakeEndsIt) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleEvents events(out);
    ASSERT_GE(events.wake_fd(), 0);
    const std::function<void()> wakers[] = {
        [&] { events.hand_over(1, "a worker's line"); },
        [&] { events.stream_ended(StreamEnd::stopped_by_program); },
        [&] { events.wake(); },
    };
    for (const auto& wake : wakers) {
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            wake();
        });
        events.process_events(600000);
        worker.join();
    }
    // A wake before the wait makes it return at once too.
    events.wake();
    events.process_events(600000);
    std::fclose(out);
}

} // namespace
