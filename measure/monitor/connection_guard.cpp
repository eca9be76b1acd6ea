/*
 * Bounds how long a client can hold a connection: opened() lists each socket with a deadline, and
 * the thread in run() sleeps until the nearest one and shuts down what is overdue. An ended entry
 * stays listed until closed() removes it. One mutex covers the list and the counts.
 */
#include "measure/monitor/connection_guard.h"

#include <sys/socket.h>

#include <algorithm>

ConnectionGuard::ConnectionGuard(std::chrono::milliseconds deadline, unsigned slots)
    : deadline_(deadline), slots_(slots > 0 ? slots : 1) {
    thread_ = std::thread([this] { run(); });
}

ConnectionGuard::~ConnectionGuard() {
    stop();
}

void ConnectionGuard::stop() {
    {
        // The flag changes under the lock, so run() cannot test it, miss the wake and then sleep.
        // The lock is released before the join because run() needs it to leave.
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConnectionGuard::end(Connection& connection) {
    shutdown(connection.socket_fd, SHUT_RDWR);
    connection.ended = true;
}

void* ConnectionGuard::opened(int socket_fd) {
    std::lock_guard<std::mutex> lock(lock_);
    unsigned open = 0;
    for (const Connection& c : connections_)
        open += !c.ended;
    // With 4 slots and 4 entries not ended, the first incomplete one is shut down. If all 4 are
    // complete, none is ended and the list still grows to 5.
    if (open >= slots_) {
        for (Connection& c : connections_) {
            if (!c.ended && !c.complete) {
                end(c);
                ++ended_for_room_;
                break;
            }
        }
    }
    connections_.push_back(Connection{socket_fd, std::chrono::steady_clock::now() + deadline_});
    wake_.notify_all(); // the thread may wait without a deadline
    // A list element keeps its address while others come and go, so the pointer names this entry
    // until closed().
    return &connections_.back();
}

void ConnectionGuard::request_complete(void* token) {
    if (token == nullptr) return;
    std::lock_guard<std::mutex> lock(lock_);
    static_cast<Connection*>(token)->complete = true;
}

void ConnectionGuard::closed(void* token) {
    if (token == nullptr) return;
    std::lock_guard<std::mutex> lock(lock_);
    connections_.remove_if([token](const Connection& c) { return &c == token; });
}

uint64_t ConnectionGuard::ended_for_deadline() const {
    std::lock_guard<std::mutex> lock(lock_);
    return ended_for_deadline_;
}

uint64_t ConnectionGuard::ended_for_room() const {
    std::lock_guard<std::mutex> lock(lock_);
    return ended_for_room_;
}

void ConnectionGuard::run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (Connection& c : connections_) {
            if (c.ended) continue;
            // A complete request gives no exemption here: the deadline covers the answer too.
            if (c.deadline <= now) {
                end(c);
                ++ended_for_deadline_;
            } else if (c.deadline < next) {
                next = c.deadline;
            }
        }
        if (next == std::chrono::steady_clock::time_point::max()) {
            // Nothing to watch: a new connection wakes the thread.
            wake_.wait(lock, [this] {
                return stopping_ || std::any_of(connections_.begin(), connections_.end(),
                                                [](const Connection& c) { return !c.ended; });
            });
        } else {
            // An early wake does no harm, as the loop scans the list afresh.
            wake_.wait_until(lock, next);
        }
    }
}
