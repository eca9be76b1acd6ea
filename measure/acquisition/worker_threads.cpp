#include "measure/acquisition/worker_threads.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

WorkerThreads::WorkerThreads(ThreadAction run_action, SessionEvents& events, AllEnded all_ended)
    : run_action_(std::move(run_action)), events_(events), all_ended_(std::move(all_ended)) {}

// The wait has no time limit, so the actions must have been told to end before this object is
// destroyed.
WorkerThreads::~WorkerThreads() {
    join_all();
}

int WorkerThreads::start_thread(int action) {
    if (running() == 0) {
        // The threads of earlier starts have all ended: join them now, or
        // every start/stop would leave two ended threads with their stacks.
        join_all();
    }
    auto record = std::make_unique<ThreadStartRecord>();
    record->action = action;
    int error_number = 0;
    if (fail_next_) {
        fail_next_ = false;
        error_number = EAGAIN;
    } else {
        // Counted before the thread exists, so that nobody sees it as ended before it began.
        running_.fetch_add(1, std::memory_order_acq_rel);
        // An action other than the two known ones has no counter of its own and shows in the total
        // only.
        if (std::atomic<int>* counter = action_counter(action)) {
            counter->fetch_add(1, std::memory_order_acq_rel);
        }
        try {
            threads_.emplace_back(&WorkerThreads::thread_entry, std::move(record), this);
        } catch (const std::system_error& error) {
            // Both counts are taken back, or join_all would wait for ever for a thread that was
            // never created.
            if (std::atomic<int>* counter = action_counter(action)) {
                counter->fetch_sub(1, std::memory_order_acq_rel);
            }
            running_.fetch_sub(1, std::memory_order_acq_rel);
            error_number = error.code().value();
        }
    }
    if (error_number != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Starting thread for action %i failed with errno %i", action, error_number);
        events_.message_box(text, "", BoxKind::ok);
        return thread_start_failed;
    }
    return 0;
}

void WorkerThreads::thread_entry(std::unique_ptr<ThreadStartRecord> record, WorkerThreads* threads) {
    const int action = record->action;
    if (action == action_measurement || action == action_analysis) {
        // Named for top -H, ps -L and the idle wake-ups bench (at most 15 characters).
        pthread_setname_np(pthread_self(), action == action_measurement ? "measurement" : "analysis");
        threads->run_action_(action);
    }
    record.reset();
    if (std::atomic<int>* counter = threads->action_counter(action)) {
        counter->fetch_sub(1, std::memory_order_acq_rel);
    }
    // The last one out reports the end. join_all joins this thread, so the
    // call is over before the owner can go away.
    if (threads->running_.fetch_sub(1, std::memory_order_acq_rel) == 1 && threads->all_ended_) {
        threads->all_ended_();
    }
}

std::atomic<int>* WorkerThreads::action_counter(int action) {
    return action == action_measurement ? &running_measurement_
           : action == action_analysis  ? &running_analysis_
                                        : nullptr;
}

int WorkerThreads::running(int action) const {
    return action == action_measurement ? running_measurement_.load(std::memory_order_acquire)
           : action == action_analysis  ? running_analysis_.load(std::memory_order_acquire)
                                        : 0;
}

void WorkerThreads::join_all(const std::function<void()>& while_waiting) {
    // Waiting on the counter instead of in join leaves the calling thread free to run
    // while_waiting.
    while (running() > 0) {
        if (while_waiting) {
            while_waiting();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // The threads must be joined by now: destroying a joinable std::thread ends the program.
    threads_.clear();
}
