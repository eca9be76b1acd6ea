#pragma once
// Telling the service manager how the run goes (sd_notify of libsystemd):
// READY=1 once the stream runs, STATUS= with rows and lost values, WATCHDOG=1
// while the analysis thread makes progress, STOPPING=1 at the end. Without a
// service manager (no NOTIFY_SOCKET) every call does nothing. No call ever
// waits for the service manager: a message its full socket cannot take is
// dropped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class ServiceNotifier {
public:
    // Each returns false when the message could not be sent or was dropped
    // (no service manager is no failure: true).
    bool ready(std::string_view status);
    bool status(std::string_view status);
    bool watchdog_ping();
    bool stopping(std::string_view status);
    // Fields as sd_notify takes them, one "NAME=value" per line.
    bool notify(const std::string& fields);
    // The watchdog interval the service manager asked for (WatchdogSec=), or 0.
    static std::chrono::microseconds watchdog_interval();
};

// Pings the watchdog from a thread of its own, but only as long as the
// analysis thread reports progress: each ping needs at least one progress()
// since the last one. A hung analysis thread therefore stops the pings and
// the service manager restarts the run. Also sends STATUS with the text of
// `status_text` at each tick, when it changed.
class WatchdogFeeder {
public:
    struct Options {
        std::chrono::microseconds watchdog_interval{0}; // 0: no pings, only STATUS
        std::chrono::milliseconds status_period{5000};  // the tick when there is no watchdog
        std::function<std::string()> status_text;       // called on the feeder's thread
    };
    WatchdogFeeder(ServiceNotifier& notifier, Options options);
    ~WatchdogFeeder();
    WatchdogFeeder(const WatchdogFeeder&) = delete;
    WatchdogFeeder& operator=(const WatchdogFeeder&) = delete;

    // Analysis thread, once per cycle: one relaxed store, never waits.
    void progress() noexcept {
        progress_.store(progress_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Ends the thread; safe to call twice.
    void stop();
    uint64_t pings() const { return pings_.load(std::memory_order_relaxed); }

private:
    void run();

    ServiceNotifier& notifier_;
    Options options_;
    std::atomic<uint64_t> progress_{0};
    std::atomic<uint64_t> pings_{0};
    std::mutex stop_lock_; // guards stopping_ for the wake-up of the feeder's wait
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The STATUS text of a run: "streaming: 1234567 rows, 0 values lost";
// `values_lost` -1 says "unknown values lost".
std::string run_status_text(std::string_view run_state, uint64_t rows, int64_t values_lost);
