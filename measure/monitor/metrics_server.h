#pragma once
// MetricsServer: the HTTP endpoint of a running measurement, on libmicrohttpd.
// GET /metrics answers the Prometheus text format, GET /status a JSON
// snapshot; any other method gets 405, any other path 404.
//
// One thread of the library serves every connection by polling, so a request
// costs one snapshot and one rendering, both bounded by the board's fixed
// slots. A connection serves one request ("Connection: close") within a
// deadline from its opening; connections are limited in number (overall and
// per client address) and in memory (which bounds a request's header), and a
// new client takes the slot of the oldest unfinished request when all are
// taken (ConnectionGuard). So slow or hostile clients cannot keep a scraper
// out, and the stop ends every connection at once; the measurement only
// ever writes the board and never waits for this thread.

#include "measure/monitor/metrics_board.h"
#include "measure/monitor/option_values.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ConnectionGuard;
struct MHD_Daemon;

struct MetricsServerOptions {
    ListenAddress listen;                             // 127.0.0.1 unless given
    unsigned connection_limit = 16;                   // open connections at a time
    unsigned per_address_limit = 4;                   // from one client address
    unsigned idle_timeout_seconds = 10;               // an idle connection is closed
    std::chrono::milliseconds request_deadline{3000}; // from the connection's opening to the end of its answer
    std::size_t connection_memory = 32768;            // bytes per connection; bounds the request's header
};

class MetricsServer {
public:
    MetricsServer(const MetricsBoard& board, MetricsServerOptions options);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving; false with a text for the user (the address
    // in use, not ours, ...).
    bool start(std::string& error);
    // Stops serving and closes every connection; safe to call twice.
    void stop();
    // The port it listens on (the one chosen by the system for port 0).
    uint16_t port() const { return port_; }
    // Requests answered so far, any status.
    uint64_t requests() const { return requests_.load(std::memory_order_relaxed); }
    // Connections ended for their deadline, and to make room for a new client.
    uint64_t ended_for_deadline() const;
    uint64_t ended_for_room() const;

    // The library's request handler; public only for the C callback.
    struct Handler;

private:
    const MetricsBoard& board_;
    MetricsServerOptions options_;
    std::unique_ptr<ConnectionGuard> guard_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::atomic<uint64_t> requests_{0};
};
