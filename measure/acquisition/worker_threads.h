#pragma once
// The worker threads of a stream. start_thread hands a start record (the
// action number) to a new thread, which begins in thread_entry and runs the
// action given at construction. The threads are tracked so that the front
// end can wait for their end before the Session goes away.

#include "measure/acquisition/session_events.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

constexpr int thread_start_failed = 0x999700;
constexpr int action_measurement = 1;
constexpr int action_analysis = 2;

// Runs action 1 or 2 on the calling thread.
using ThreadAction = std::function<void(int action)>;
// Called on the last worker thread that ends, before it ends.
using AllEnded = std::function<void()>;

struct ThreadStartRecord {
    int action = 0;
};

class WorkerThreads {
public:
    // `events` takes the box of a failed start.
    WorkerThreads(ThreadAction run_action, SessionEvents& events, AllEnded all_ended = {});
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    virtual ~WorkerThreads(); // join_all

    // 0 when the thread started, thread_start_failed (after a message box) when not.
    int start_thread(int action);
    // The routine every worker thread begins in; frees the record at the end.
    static void thread_entry(std::unique_ptr<ThreadStartRecord> record, WorkerThreads* threads);

    // Threads started and not yet at the end of thread_entry (of one action).
    int running() const { return running_.load(std::memory_order_acquire); }
    int running(int action) const;
    // Waits until every thread has ended, calling `while_waiting` (at most
    // about every 10 ms) meanwhile; then joins them. Front-end thread only.
    void join_all(const std::function<void()>& while_waiting = {});
    // Threads started and not yet joined (ended ones included).
    std::size_t tracked_threads() const { return threads_.size(); }

    // Test hook: makes the next start fail as if the system refused the thread.
    void fail_next_start_for_test() { fail_next_ = true; }

private:
    std::atomic<int>* action_counter(int action);

    ThreadAction run_action_;
    SessionEvents& events_;
    AllEnded all_ended_;
    std::atomic<int> running_{0};
    std::atomic<int> running_measurement_{0};
    std::atomic<int> running_analysis_{0};
    std::vector<std::thread> threads_; // front-end thread only
    bool fail_next_ = false;
};
