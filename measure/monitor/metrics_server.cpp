/*
 * Serves the board over HTTP with libmicrohttpd. start() turns the configured address into a
 * socket address and starts the library's own polling thread, which calls Handler::request for
 * incoming requests. The handler takes a fresh snapshot, renders it and queues the text through
 * answer(). The board is held by reference and must outlive the server; stop(), also run by the
 * destructor, ends the library thread before the object goes away.
 */
#include "measure/monitor/metrics_server.h"

#include "measure/monitor/board_rendering.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* metrics_type = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* json_type = "application/json";
constexpr const char* plain_type = "text/plain; charset=utf-8";

MHD_Result answer(MHD_Connection* connection, unsigned status, std::string_view body, const char* type,
                  bool allow_header = false) {
    // The library sends after this function has returned, while the body may be a temporary string
    // of the caller, so it has to make its own copy.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    // MHD_NO tells the library to close the connection without an answer.
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (allow_header) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Drops this function's own reference; a queued response is kept by the library until it has
    // been sent.
    MHD_destroy_response(response);
    return queued;
}

// The library's messages are about clients (a broken request, a closed
// socket), not about the measurement; they are not shown.
void quiet_logger(void*, const char*, va_list) {}

} // namespace

struct MetricsServer::Handler {
    static MHD_Result request(void* context, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char*, size_t*, void**) {
        MetricsServer& server = *static_cast<MetricsServer*>(context);
        // Counted before the path is looked at, so requests answered with 404 or 405 are included.
        // Atomic because requests() may be called from another thread.
        server.requests_.fetch_add(1, std::memory_order_relaxed);
        const std::string_view path = url ? url : "";
        const bool known = path == "/metrics" || path == "/status";
        // The path is checked before the method: a POST to /other gets 404, a POST to /metrics
        // gets 405 with the Allow header. The match is exact, so /metrics/ is unknown.
        if (!known) return answer(connection, MHD_HTTP_NOT_FOUND, "not found: try /metrics or /status\n", plain_type);
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
            return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", plain_type, true);
        const BoardSnapshot snapshot = server.board_.snapshot();
        if (path == "/metrics") return answer(connection, MHD_HTTP_OK, render_prometheus(snapshot), metrics_type);
        return answer(connection, MHD_HTTP_OK, render_json(snapshot), json_type);
    }
};

MetricsServer::MetricsServer(const MetricsBoard& board, MetricsServerOptions options)
    : board_(board), options_(std::move(options)) {}

MetricsServer::~MetricsServer() {
    stop();
}

bool MetricsServer::start(std::string& error) {
    if (daemon_) return true;
    const ListenAddress& listen = options_.listen;
    // Large enough for either address family; which one is filled in follows from listen.ipv6, and
    // the IPv6 flag below must agree with it.
    sockaddr_storage address{};
    if (listen.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(listen.port);
        // inet_pton returns 1 for a valid numeric address alone, so a host name such as localhost
        // is refused here.
        if (inet_pton(AF_INET6, listen.address.c_str(), &v6->sin6_addr) != 1) {
            error = std::string("metrics address \"") + listen.address + "\" is not an IPv6 address";
            return false;
        }
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(listen.port);
        if (inet_pton(AF_INET, listen.address.c_str(), &v4->sin_addr) != 1) {
            error = std::string("metrics address \"") + listen.address + "\" is not an IPv4 address";
            return false;
        }
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    if (listen.ipv6) flags |= MHD_USE_IPv6;
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // start.
    errno = 0;
    // The options are untyped variable arguments: each tag must be followed by exactly the value
    // types it expects, the logger by a function and its context, and the list must close with
    // MHD_OPTION_END. The socket address given here decides what is bound, including the port.
    daemon_ =
        MHD_start_daemon(flags, listen.port, nullptr, nullptr, &Handler::request, this, MHD_OPTION_SOCK_ADDR,
                         reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT, options_.connection_limit,
                         MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.per_address_limit, MHD_OPTION_CONNECTION_TIMEOUT,
                         options_.idle_timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connection_memory,
                         MHD_OPTION_EXTERNAL_LOGGER, &quiet_logger, nullptr, MHD_OPTION_END);
    if (!daemon_) {
        const int cause = errno;
        // Brackets keep an IPv6 address apart from the port, as in [::1]:9100. The reason is added
        // only when errno was set.
        error = std::string("metrics server cannot listen on ") + std::string(listen.ipv6 ? "[" : "") + listen.address +
                (listen.ipv6 ? "]" : "") + ":" + std::to_string(listen.port) +
                (cause ? std::string(": ") + std::strerror(cause) : std::string());
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system picks a free port, so the bound one is asked for; the configured port
    // is the fallback.
    port_ = info ? info->port : listen.port;
    return true;
}

void MetricsServer::stop() {
    if (!daemon_) return;
    MHD_stop_daemon(daemon_);
    // Back to null so that a second stop() does nothing and start() can be called again.
    daemon_ = nullptr;
}
