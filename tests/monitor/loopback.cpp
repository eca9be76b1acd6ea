/*
 * Gives tests a bare TCP client and a way to run a shell command. http_get builds a request for
 * http_exchange, which connects through connect_loopback, sends, and collects whatever bytes come
 * back; status_of and body_of then cut that raw text apart. The exchange does not interpret HTTP
 * lengths, so it ends with the peer's close, an error or the deadline. No state is shared between
 * calls.
 */
#include "loopback.h"

#include "tests/support/program_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

int connect_loopback(uint16_t port, const char* from) {
    const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) return -1;
    // Binding must come before connect to set the source address; the port stays 0, so the system
    // picks one.
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            bind(socket_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(socket_fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket_fd);
        return -1;
    }
    return socket_fd;
}

std::string http_exchange(uint16_t port, const std::string& request, int timeout_ms) {
    const int socket_fd = connect_loopback(port);
    if (socket_fd < 0) return "";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // Without MSG_NOSIGNAL, a peer that has closed would end the whole test process with
        // SIGPIPE.
        const ssize_t n = send(socket_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break; // the server may close early on a bad request
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The time left is worked out anew each round, so an answer that trickles in cannot
        // stretch the limit. What has arrived by then is still returned.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{socket_fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[8192];
        const ssize_t n = recv(socket_fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    close(socket_fd);
    return response;
}

std::string http_get(uint16_t port, const std::string& path) {
    return http_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int status_of(const std::string& response) {
    // In "HTTP/1.1 200" the code starts at offset 9 and ends at 12, the shortest length accepted.
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.substr(9, 3).c_str());
}

std::string body_of(const std::string& response) {
    const std::size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

uint16_t free_port() {
    // Binding to port 0 makes the system choose, and getsockname tells which port it was.
    const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(socket_fd);
    return ntohs(address.sin_port);
}

CommandResult run_command(const std::string& command, const std::string& input) {
    RunOptions options;
    options.input = input;
    // The parentheses make the redirection cover every part of a compound command.
    const ProgramRun run = run_shell("(" + command + ") 2>&1", options);
    return CommandResult{run.status, run.out};
}
