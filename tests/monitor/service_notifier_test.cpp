// The service manager's side played by the test: a unix datagram socket
// named in NOTIFY_SOCKET, read back message by message. The watchdog feeder
// pings while a pretend analysis thread makes progress and falls silent when
// it hangs.

#include "measure/monitor/service_notifier.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each test gets a bound datagram socket whose path is in NOTIFY_SOCKET before a notifier sends
// anything. Datagrams wait in the kernel's queue until next() or during() reads them, so a test
// can send first and compare afterwards, on one thread. Environment variables belong to the whole
// process, so TearDown also removes the watchdog ones that a single test sets.
class FakeServiceManager : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.file("notify");
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies one byte less than the array holds: the zeroed struct then still ends the path
        // with a zero byte.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        if (socket_ >= 0) close(socket_);
    }
    // The next message, or "" when none comes within `wait`.
    std::string next(std::chrono::milliseconds wait = 1000ms) {
        pollfd ready{socket_, POLLIN, 0};
        // A timeout (0) and a failed poll (-1) both read as "no message". One recv then takes
        // exactly one datagram, so two notifications never run together in the buffer.
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return "";
        char buffer[4096];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }
    // Every message that arrives within `span`.
    std::vector<std::string> during(std::chrono::milliseconds span) {
        std::vector<std::string> messages;
        const auto end = std::chrono::steady_clock::now() + span;
        for (;;) {
            // The time left is worked out again for each message, so a steady stream cannot
            // stretch the span. The cast cuts to whole milliseconds, so a rest below 1 ms ends the
            // loop. Messages queued before the call are returned too.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            std::string message = next(left);
            if (!message.empty()) messages.push_back(std::move(message));
        }
        return messages;
    }
    // Counts datagrams that hold a ping, also when a status shares the datagram.
    static int pings(const std::vector<std::string>& messages) {
        int count = 0;
        for (const std::string& m : messages)
            count += m.find("WATCHDOG=1") != std::string::npos;
        return count;
    }

    TempFolder folder_{"notify-test"};
    std::string path_;
    int socket_ = -1;
};

TEST_F(FakeServiceManager, ReadyStatusAndStoppingArriveAsSent) {
    ServiceNotifier notifier;
    EXPECT_TRUE(notifier.ready(run_status_text("streaming", 0, 0)));
    EXPECT_EQ(next(), "READY=1\nSTATUS=streaming: 0 rows, 0 values lost");
    // A newline separates assignments in the protocol, so one inside the text has to arrive as a
    // space or it would start a new field.
    EXPECT_TRUE(notifier.status("two\nlines"));
    EXPECT_EQ(next(), "STATUS=two lines");
    EXPECT_TRUE(notifier.stopping("stopped: 100000 rows, 3 values lost"));
    EXPECT_EQ(next(), "STOPPING=1\nSTATUS=stopped: 100000 rows, 3 values lost");

    // The same notifier goes on without the variable: sending must then succeed and put nothing
    // into the socket that is still open.
    unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(notifier.ready("no service manager")) << "no service manager is no failure";
    EXPECT_EQ(next(100ms), "");
}

// A service manager that never reads: its queue fills after a few messages.
// Every further message is dropped at once, by the notifier and by the
// feeder's thread alike, and the stop still finishes.
TEST_F(FakeServiceManager, AnUnreadSocketDropsMessagesInsteadOfWaiting) {
    ServiceNotifier notifier;
    // The sends run on a thread of their own, so a send that blocks shows as a timeout below
    // instead of hanging the test.
    auto flood = std::async(std::launch::async, [&] {
        int dropped = 0;
        for (int i = 0; i < 100; ++i)
            dropped += !notifier.status("streaming: " + std::to_string(i) + " rows, 0 values lost");
        WatchdogFeeder::Options options;
        // An interval of 2 ms with progress about every millisecond makes the feeder ping into the
        // queue that the loop above has already filled.
        options.watchdog_interval = 2ms;
        WatchdogFeeder feeder(notifier, options);
        for (int i = 0; i < 50; ++i) {
            feeder.progress();
            std::this_thread::sleep_for(1ms);
        }
        feeder.stop();
        dropped += !notifier.stopping("stopped");
        return dropped;
    });
    if (flood.wait_for(3s) != std::future_status::ready) {
        close(socket_); // wakes a sender that waits for room, so that the test can end
        // Keeps TearDown from closing the same descriptor number a second time.
        socket_ = -1;
        flood.wait();
        FAIL() << "a notification waited for the service manager to read";
    }
    // 101 sends are counted, the 100 statuses and the stopping message, so at most 21 may have
    // found room. The feeder's own pings are not in this number.
    EXPECT_GE(flood.get(), 80) << "a full queue takes no more messages";
    EXPECT_EQ(next(), "STATUS=streaming: 0 rows, 0 values lost") << "the first ones arrived in order";
    EXPECT_EQ(next(), "STATUS=streaming: 1 rows, 0 values lost");
}

TEST_F(FakeServiceManager, AbstractSocketNamesAreReached) {
    // Abstract names have no file and are shared between processes; the process id keeps parallel
    // runs apart.
    const std::string name = "@measure-notify-test-" + std::to_string(getpid());
    const int abstract = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    // A leading zero byte marks an abstract name, so it takes the place of the '@'. The length
    // given to bind must end with the name: the kernel counts every byte within it, and the full
    // struct size would bind a different name, padded with zeros.
    address.sun_path[0] = '\0';
    ASSERT_EQ(bind(abstract, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    EXPECT_TRUE(ServiceNotifier().ready("up"));
    pollfd ready{abstract, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 1000), 1);
    char buffer[256];
    const ssize_t n = recv(abstract, buffer, sizeof buffer, 0);
    // A failed recv gives -1, which would become a huge length when cast; the max turns it into an
    // empty string.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "READY=1\nSTATUS=up");
    close(abstract);
}

TEST_F(FakeServiceManager, WatchdogIntervalComesFromTheEnvironmentForThisProcessOnly) {
    EXPECT_EQ(ServiceNotifier::watchdog_interval().count(), 0);
    // The value is in microseconds: 3000000 is 3 s.
    setenv("WATCHDOG_USEC", "3000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    EXPECT_EQ(ServiceNotifier::watchdog_interval(), 3s);
    setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
    EXPECT_EQ(ServiceNotifier::watchdog_interval().count(), 0) << "the interval of another process";
}

TEST_F(FakeServiceManager, PingsStopWhileTheAnalysisThreadHangsAndResumeAfter) {
    ServiceNotifier notifier;
    std::atomic<int> phase{0}; // 0 working, 1 hung, 2 working again, 3 done
    std::atomic<uint64_t> rows{0};
    WatchdogFeeder::Options options;
    options.watchdog_interval = 200ms;
    // Called for the status while the analysis thread adds rows, hence the atomic. rows is
    // declared before the feeder and so outlives it.
    options.status_text = [&] { return run_status_text("streaming", rows.load(), 0); };
    WatchdogFeeder feeder(notifier, options);
    std::thread analysis([&] {
        while (phase.load() != 3) {
            // In phase 1 the thread stays alive but reports nothing and leaves rows alone. The
            // status text then stays the same, which is why the hung window must hold no STATUS
            // either.
            if (phase.load() != 1) {
                rows += 1000;
                feeder.progress();
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::vector<std::string> working = during(700ms);
    phase = 1;
    // Reading also empties the queue, so a late ping is not counted in the next window.
    during(250ms); // ticks that may still see the last progress
    // 700 ms is three and a half watchdog intervals, long enough for a real service manager to
    // notice the silence.
    const std::vector<std::string> hung = during(700ms);
    phase = 2;
    const std::vector<std::string> again = during(500ms);
    phase = 3;
    // The thread uses the feeder by reference, so it ends before the feeder stops. The join also
    // comes before the assertions: a failed ASSERT returns early, and destroying a joinable thread
    // would end the program.
    analysis.join();
    feeder.stop();
    // A second stop must do no harm.
    feeder.stop();

    EXPECT_GE(pings(working), 4);
    EXPECT_EQ(pings(hung), 0) << "pinged for a hung analysis thread";
    EXPECT_GE(pings(again), 2);
    ASSERT_FALSE(working.empty());
    EXPECT_NE(working.front().find("STATUS=streaming: "), std::string::npos) << working.front();
    for (const std::string& m : hung)
        EXPECT_EQ(m.find("STATUS="), std::string::npos) << "an unchanged status was sent again: " << m;
}

TEST_F(FakeServiceManager, WithoutAWatchdogOnlyTheStatusGoesOut) {
    ServiceNotifier notifier;
    WatchdogFeeder::Options options;
    options.status_period = 50ms;
    options.status_text = [] { return std::string("streaming: 1 rows, 0 values lost"); };
    WatchdogFeeder feeder(notifier, options);
    // Progress alone must not cause a ping while no watchdog interval is set.
    feeder.progress();
    const std::vector<std::string> messages = during(300ms);
    feeder.stop();
    // 300 ms hold about six status periods, yet the text never changes, so one message is
    // expected.
    ASSERT_EQ(messages.size(), 1u) << "the same status is sent once";
    EXPECT_EQ(messages[0], "STATUS=streaming: 1 rows, 0 values lost");
    EXPECT_EQ(feeder.pings(), 0u);
}

} // namespace
