#include "measure/window/qt/window_thread_calls.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

// Shared by the waiting threads and this object, so that a waiter never
// touches a destroyed object.
struct WindowThreadCalls::WaitState {
    std::mutex lock; // guards closed and every call's done flag
    std::condition_variable changed;
    bool closed = false;
};

WindowThreadCalls::WindowThreadCalls(QObject* parent)
    : QObject(parent), window_thread_(std::this_thread::get_id()), wait_state_(std::make_shared<WaitState>()) {}

WindowThreadCalls::~WindowThreadCalls() {
    {
        std::lock_guard<std::mutex> guard(wait_state_->lock);
        wait_state_->closed = true;
    }
    wait_state_->changed.notify_all();
}

// The calls go through our own queue, so that what a worker hands over is
// published by a lock the window thread takes too; Qt's event only wakes
// the window thread.
void WindowThreadCalls::post(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.push_back(std::move(call));
        queue_filled_.notify_one();
    }
    // By name, so that the wake-up event is made inside Qt and holds nothing of ours.
    QMetaObject::invokeMethod(this, "run_queued", Qt::QueuedConnection);
}

void WindowThreadCalls::run_queued() {
    while (true) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(queue_lock_);
            if (queue_.empty()) return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
    }
}

bool WindowThreadCalls::wait_for_call(int max_ms) {
    std::unique_lock<std::mutex> guard(queue_lock_);
    return queue_filled_.wait_for(guard, std::chrono::milliseconds(max_ms), [this] { return !queue_.empty(); });
}

bool WindowThreadCalls::run_and_wait(std::function<void()> call) {
    if (on_window_thread()) {
        call();
        return true;
    }
    auto state = wait_state_;
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->closed) return false;
    }
    post([state, done, work = std::move(call)] {
        work();
        {
            std::lock_guard<std::mutex> guard(state->lock);
            *done = true;
        }
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [&] { return *done || state->closed; });
    return *done;
}
