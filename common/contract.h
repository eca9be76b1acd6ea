#pragma once
// Contracts that hold in every build, Release included. A broken one means
// a fault in the program, not in its input: going on could write wrong data
// into files a user trusts, so the process says where and why on stderr and
// aborts. Use MEASURE_CHECK where the test costs next to nothing against the
// work around it (once per call, block or bucket); a test inside a per-sample
// loop stays an assert, which Release leaves out.
//
// ThreadRole and OneAtATime check the thread rules that comments state: the
// one thread that plays a role (a ring's producer or consumer), and a role
// that threads may hand on but never play at once.

#include <atomic>
#include <thread>

// Prints "FILE:LINE: contract broken: CONDITION (MESSAGE)" to stderr and aborts.
[[noreturn]] void contract_failed(const char* file, int line, const char* condition, const char* message) noexcept;

#define MEASURE_CHECK(condition, message) \
    (static_cast<bool>(condition) ? static_cast<void>(0) : contract_failed(__FILE__, __LINE__, #condition, message))

// The thread that plays one role: the first thread that asks takes it, and
// from then on only that thread passes, until the role is released (between
// streams, while no thread plays it). One relaxed load per ask once taken.
class ThreadRole {
public:
    // True when the calling thread plays the role (taking it when it is free).
    bool is_mine() noexcept {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id holder = holder_.load(std::memory_order_relaxed);
        if (holder == me) return true;
        if (holder != std::thread::id()) return false;
        return holder_.compare_exchange_strong(holder, me, std::memory_order_relaxed) || holder == me;
    }
    // The role is free for the next thread.
    void release() noexcept { holder_.store(std::thread::id(), std::memory_order_relaxed); }

private:
    std::atomic<std::thread::id> holder_{};
};

// A role that passes from thread to thread but is never played by two at
// once (a ring whose producer changes hand between a stream's phases).
// Relaxed on purpose: the check must not order the threads' other accesses,
// or it would hide from the thread sanitizer a hand-over without its own
// synchronisation.
class OneAtATime {
public:
    bool enter() noexcept { return !busy_.exchange(true, std::memory_order_relaxed); }
    void leave() noexcept { busy_.store(false, std::memory_order_relaxed); }

    // Holds the role for a scope; aborts when another thread holds it.
    class Inside {
    public:
        Inside(OneAtATime& role, const char* file, int line, const char* message) noexcept : role_(role) {
            if (!role_.enter()) contract_failed(file, line, "no other thread plays this role", message);
        }
        ~Inside() { role_.leave(); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        OneAtATime& role_;
    };

private:
    std::atomic<bool> busy_{false};
};

// Plays `role` (a OneAtATime) until the end of the enclosing scope.
#define MEASURE_ONE_AT_A_TIME(role, message) \
    OneAtATime::Inside MEASURE_CONTRACT_JOIN(one_at_a_time_, __LINE__)(role, __FILE__, __LINE__, message)
#define MEASURE_CONTRACT_JOIN(a, b) MEASURE_CONTRACT_JOIN_EXPANDED(a, b)
#define MEASURE_CONTRACT_JOIN_EXPANDED(a, b) a##b
