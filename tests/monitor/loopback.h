#pragma once
// Talking to the servers of a test over loopback: raw HTTP exchanges, free
// ports, and running a helper program with its output.

#include <cstdint>
#include <string>

// Sends `request` to 127.0.0.1:`port` and reads until the server closes or
// `timeout_ms` pass; "" when the connection fails.
std::string http_exchange(uint16_t port, const std::string& request, int timeout_ms = 5000);
// "GET path HTTP/1.1" with Connection: close; the whole response.
std::string http_get(uint16_t port, const std::string& path);
// The status code of a raw response, 0 when there is none.
int status_of(const std::string& response);
// The body of a raw response (after the blank line).
std::string body_of(const std::string& response);
// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t free_port();
// Opens a connection to 127.0.0.1:`port`, from the loopback address `from`
// (127.0.0.x; the system's choice when null); the socket or -1.
int connect_loopback(uint16_t port, const char* from = nullptr);

struct CommandResult {
    int status = -1;
    std::string output; // stdout and stderr
};
// Runs `command` with /bin/sh, feeding `input` to its standard input.
CommandResult run_command(const std::string& command, const std::string& input = "");
