#pragma once
// MetricsServer: the HTTP endpoint of a running measurement, on libmicrohttpd.
// GET /metrics answers the Prometheus text format, GET /status a JSON
// snapshot; any other method gets 405, any other path 404.
//
// One thread of the library serves every connection by polling, so a request
// costs one snapshot and one rendering, both bounded by the board's fixed
// slots. Connections are limited in number (overall and per client address),
// in memory (which bounds a request's header) and in idle time, so a slow or
// hostile client can at worst make other scrapers wait; the measurement only
// ever writes the board and never waits for this thread.

#include "measure/monitor/metrics_board.h"
#include "measure/monitor/option_values.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct MHD_Daemon;

struct MetricsServerOptions {
    ListenAddress listen;                  // 127.0.0.1 unless given
    unsigned connection_limit = 16;        // open connections at a time
    unsigned per_address_limit = 4;        // from one client address
    unsigned idle_timeout_seconds = 10;    // an idle or slow connection is closed
    std::size_t connection_memory = 32768; // bytes per connection; bounds the request's header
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

    // The library's request handler; public only for the C callback.
    struct Handler;

private:
    const MetricsBoard& board_;
    MetricsServerOptions options_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::atomic<uint64_t> requests_{0};
};
