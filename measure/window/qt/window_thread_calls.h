#pragma once
// WindowThreadCalls: carries calls of other threads over to the window
// thread. post() queues a call and returns at once; run_and_wait() queues
// it and blocks the calling thread until the window thread has run it (the
// window thread runs it directly). The window thread runs queued calls
// whenever it dispatches events, also inside modal boxes and inside
// WindowPort::process_events while it waits for the worker threads.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class WindowThreadCalls : public QObject {
    Q_OBJECT
public:
    // The calling thread becomes the window thread.
    explicit WindowThreadCalls(QObject* parent = nullptr);
    ~WindowThreadCalls() override; // wakes callers that still wait; their calls are dropped

    bool on_window_thread() const { return std::this_thread::get_id() == window_thread_; }
    // Any thread; never waits. Calls still queued when this object goes are dropped.
    void post(std::function<void()> call);
    // Any thread. False when the call was dropped because this object went away.
    bool run_and_wait(std::function<void()> call);
    // Window thread: carries out every queued call, oldest first. A call may
    // open a modal box; calls posted meanwhile run inside the box's loop.
    Q_INVOKABLE void run_queued();
    // Window thread: sleeps until a call is queued or `max_ms` have passed.
    // True when a call is waiting.
    bool wait_for_call(int max_ms);

private:
    struct WaitState;
    std::thread::id window_thread_;
    std::shared_ptr<WaitState> wait_state_;
    std::mutex queue_lock_;                // guards queue_
    std::condition_variable queue_filled_; // signalled (under queue_lock_) by post
    std::deque<std::function<void()>> queue_;
};
