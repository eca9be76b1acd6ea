#pragma once
// ConnectionGuard: keeps the metrics endpoint reachable for clients that
// come to ask, whatever other clients do. Each connection gets a deadline
// from its opening (a connection serves one request), so a client that
// sends its request a byte at a time cannot hold its slot: idle time
// counts, every byte does not make it new. When all slots are taken, a new
// client gets the slot of the oldest connection whose request has not come
// in full. A connection is ended by shutting its socket down, which the
// server's polling thread sees at once and closes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

class ConnectionGuard {
public:
    ConnectionGuard(std::chrono::milliseconds deadline, unsigned slots);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // The server's thread: a connection opened on `socket_fd`; the token
    // names it in the calls below. Makes room when all slots are taken.
    void* opened(int socket_fd);
    // Its request came in full: it is no longer the one to make room.
    void request_complete(void* token);
    // The server closed it (before its socket is closed, so the socket of
    // a connection still listed here is still the connection's).
    void closed(void* token);
    // Ends the deadline thread; safe to call twice.
    void stop();

    // Connections ended so far: for their deadline, and to make room.
    uint64_t ended_for_deadline() const;
    uint64_t ended_for_room() const;

private:
    struct Connection {
        int socket_fd;
        std::chrono::steady_clock::time_point deadline;
        bool complete = false; // its request came in full
        bool ended = false;    // shut down by us, not yet closed by the server
    };
    void run();
    static void end(Connection& connection);

    const std::chrono::milliseconds deadline_;
    const unsigned slots_;
    mutable std::mutex lock_;           // guards connections_, the counts and stopping_
    std::condition_variable wake_;      // a new deadline or the stop
    std::list<Connection> connections_; // in the order they opened
    uint64_t ended_for_deadline_ = 0;
    uint64_t ended_for_room_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
