/*
 * Serves a snapshot of the measurement board over HTTP, as Prometheus text or JSON. Starting turns
 * the configured address into a socket address, creates the connection guard and hands both
 * callbacks to libmicrohttpd with the server itself as context. From then on the library's polling
 * thread reports each opened and closed connection to the guard, and builds each answer from a
 * fresh snapshot. The guard therefore has to exist before the daemon starts and outlive it, and
 * both starting and stopping keep that order.
 */
#include "measure/monitor/metrics_server.h"

#include "measure/monitor/board_rendering.h"
#include "measure/monitor/connection_guard.h"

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
    // The library must copy the body: it can be a temporary of request(), gone before the polling
    // thread sends it. The const_cast only suits the C signature.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    // MHD_NO makes the library close the connection without an answer.
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (allow_header) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET");
    // One request per connection: its deadline counts from its opening.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    // Queuing takes the library's own reference, so ours is dropped right after, whether or not
    // queuing worked.
    const MHD_Result queued = MHD_queue_response(connection, status, response);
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
        // Counted before path and method are looked at, so 404 and 405 answers are included.
        server.requests_.fetch_add(1, std::memory_order_relaxed);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        // The socket context is the pointer that guard.opened() returned for this connection; see
        // connection() below.
        if (info != nullptr) server.guard_->request_complete(info->socket_context);
        const std::string_view path = url ? url : "";
        const bool known = path == "/metrics" || path == "/status";
        if (!known) return answer(connection, MHD_HTTP_NOT_FOUND, "not found: try /metrics or /status\n", plain_type);
        // The path is judged first: POST /status gets 405 with an Allow header, POST /other gets
        // 404.
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
            return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", plain_type, true);
        const BoardSnapshot snapshot = server.board_.snapshot();
        if (path == "/metrics") return answer(connection, MHD_HTTP_OK, render_prometheus(snapshot), metrics_type);
        return answer(connection, MHD_HTTP_OK, render_json(snapshot), json_type);
    }

    // Keeps the guard's pointer in the library's per-socket slot from opening to closing, so that
    // request() can name the connection to the guard.
    static void connection(void* context, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode what) {
        ConnectionGuard& guard = *static_cast<MetricsServer*>(context)->guard_;
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            *socket_context = info != nullptr ? guard.opened(info->connect_fd) : nullptr;
        } else if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            guard.closed(*socket_context);
            *socket_context = nullptr;
        }
    }
};

MetricsServer::MetricsServer(const MetricsBoard& board, MetricsServerOptions options)
    : board_(board), options_(std::move(options)) {}

// Stopping here ends the callbacks before the members they use are destroyed.
MetricsServer::~MetricsServer() {
    stop();
}

bool MetricsServer::start(std::string& error) {
    if (daemon_) return true;
    const ListenAddress& listen = options_.listen;
    // Large enough for either family, and zeroed, so fields not set below stay 0.
    sockaddr_storage address{};
    if (listen.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(listen.port);
        // inet_pton takes numeric addresses only; a host name such as localhost ends here, before
        // anything was created.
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
    // MHD_USE_ITC: the stop wakes the polling thread at once, instead of at
    // the next timeout of a connection.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG | MHD_USE_ITC;
    if (listen.ipv6) flags |= MHD_USE_IPv6;
    // Created before the daemon, whose callbacks dereference it as soon as a client connects.
    guard_ = std::make_unique<ConnectionGuard>(options_.request_deadline, options_.connection_limit);
    // The library takes more connections than the slots, so that the guard
    // sees a new client and makes room for it.
    const unsigned accepted = options_.connection_limit * 2;
    // Cleared so that an older error is not reported as the cause; if it stays 0, the message ends
    // after the port.
    errno = 0;
    daemon_ =
        MHD_start_daemon(flags, listen.port, nullptr, nullptr, &Handler::request, this, MHD_OPTION_SOCK_ADDR,
                         reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT, accepted,
                         MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.per_address_limit, MHD_OPTION_CONNECTION_TIMEOUT,
                         options_.idle_timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connection_memory,
                         MHD_OPTION_NOTIFY_CONNECTION, &Handler::connection, this, MHD_OPTION_EXTERNAL_LOGGER,
                         &quiet_logger, nullptr, MHD_OPTION_END);
    if (!daemon_) {
        // Saved first, because the calls below may change errno.
        const int cause = errno;
        guard_.reset();
        // IPv6 addresses get brackets to set the port apart, as in [::1]:9100.
        error = std::string("metrics server cannot listen on ") + std::string(listen.ipv6 ? "[" : "") + listen.address +
                (listen.ipv6 ? "]" : "") + ":" + std::to_string(listen.port) +
                (cause ? std::string(": ") + std::strerror(cause) : std::string());
        return false;
    }
    // With port 0 the system picks one, so the bound port is asked for; the configured one is the
    // fallback.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : listen.port;
    return true;
}

void MetricsServer::stop() {
    if (!daemon_) return;
    MHD_stop_daemon(daemon_); // closes every connection, telling the guard
    daemon_ = nullptr;
    // The guard is stopped but kept, so its counts stay readable until a later start() replaces
    // it.
    guard_->stop();
}

uint64_t MetricsServer::ended_for_deadline() const {
    // There is no guard before the first start or after a failed one; the count is then 0.
    return guard_ ? guard_->ended_for_deadline() : 0;
}

uint64_t MetricsServer::ended_for_room() const {
    return guard_ ? guard_->ended_for_room() : 0;
}
