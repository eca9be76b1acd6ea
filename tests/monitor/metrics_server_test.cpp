// The HTTP endpoint over loopback: both documents, every refusal, malformed
// and oversized requests, clients that hold connections open, and /metrics
// read by the Prometheus client's parser while the board changes.

#include "measure/monitor/metrics_server.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Port 0 lets the system choose a free one, so tests running side by side do not collide; the
// tests ask port() for the real number.
MetricsServerOptions loopback_options() {
    MetricsServerOptions options;
    options.listen.port = 0;
    return options;
}

// Each test gets its own board with one channel, and starts the server itself so that it can
// change the options first. The server is built on board_ and declared after it, so it is
// destroyed before the board it was given.
class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        board_.set_run_state(30, "streaming");
        board_.set_channel(2, "ext 2", "mV");
    }
    void start(MetricsServerOptions options = loopback_options()) {
        server_ = std::make_unique<MetricsServer>(board_, options);
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        ASSERT_NE(server_->port(), 0);
    }
    MetricsBoard board_;
    std::unique_ptr<MetricsServer> server_;
};

TEST_F(MetricsServerTest, AnswersGetOnTwoPathsAndRefusesEverythingElse) {
    start();
    struct Case {
        std::string request;
        int status;
    };
    const std::string tail = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The path decides before the method: DELETE on an unknown path is 404, while POST on a known
    // one is 405. A query string does not change the path, but a slash at the end does. The PUT
    // announces 100000000 bytes and sends none, so its refusal must come without waiting for the
    // body.
    const Case cases[] = {
        {"GET /metrics" + tail, 200},
        {"GET /status" + tail, 200},
        {"GET /metrics?debug=1" + tail, 200},
        {"GET /metrics HTTP/1.0\r\n\r\n", 200},
        {"GET /" + tail, 404},
        {"GET /metrics/" + tail, 404},
        {"GET /../etc/passwd" + tail, 404},
        {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 405},
        {"PUT /status HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n", 405},
        {"HEAD /metrics" + tail, 405},
        {"DELETE /nowhere" + tail, 404},
        {"BREW /pot" + tail, 404},
    };
    for (const Case& c : cases) {
        const std::string response = http_exchange(server_->port(), c.request);
        EXPECT_EQ(status_of(response), c.status) << c.request << "\n---\n" << response;
        // HTTP requires a 405 answer to name the permitted methods in an Allow header.
        if (c.status == 405) {
            EXPECT_NE(response.find("\r\nAllow: GET\r\n"), std::string::npos) << response;
        }
    }
    const std::string metrics = http_get(server_->port(), "/metrics");
    EXPECT_NE(metrics.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(body_of(metrics).find("measure_run_state_code 30\n"), std::string::npos) << metrics;
    const std::string status = http_get(server_->port(), "/status");
    EXPECT_NE(status.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    // Reading one field back through a JSON parser also shows that the body was cut from the
    // headers at the right place and arrived complete.
    const CommandResult parsed = run_command(
        PYTHON " -c 'import json,sys; print(json.load(sys.stdin)[\"channels\"][0][\"unit\"])'", body_of(status));
    EXPECT_EQ(parsed.output, "mV\n");
}

TEST_F(MetricsServerTest, MalformedAndOversizedRequestsGetAnErrorOrAClose) {
    start();
    static const char nul_in_path[] = "GET /metrics\0 HTTP/1.1\r\nHost: x\r\n\r\n";
    // The embedded NUL needs the constructor with a length, since one from a plain pointer would
    // stop at "GET /metrics". sizeof less 1 leaves out only the terminator of the literal.
    const std::vector<std::string> requests = {
        "\r\n\r\n",
        "garbage\r\n\r\n",
        "GET\r\n\r\n",
        "GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n",
        std::string(nul_in_path, sizeof nul_in_path - 1),
        "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        std::string(4096, '\xff'),
    };
    for (const std::string& request : requests) {
        const std::string response = http_exchange(server_->port(), request, 3000);
        const int status = status_of(response);
        // Status 0 means that the connection ended, or the time ran out, without a status line. A
        // lenient 200 is allowed as well, except for the two requests with 100000 bytes of
        // padding, which must not be served.
        EXPECT_TRUE(status == 0 || (status >= 400 && status < 600) || status == 200)
            << request.substr(0, 60) << "\n---\n"
            << response;
        if (request.size() > 50000) {
            EXPECT_NE(status, 200) << "an oversized request was served";
        }
    }
    // The real check on all the input above: the same server still answers an ordinary request.
    EXPECT_EQ(status_of(http_get(server_->port(), "/metrics")), 200) << "the server stopped answering";
}

// Clients from five loopback addresses open 40 connections and send their
// requests a byte every 50 ms. Every byte is activity, yet each connection
// ends at its deadline; a scraper that comes meanwhile is answered at once
// (taking the slot of the oldest unfinished request), and the analysis
// thread is never held up.
TEST_F(MetricsServerTest, TricklingClientsNeitherHoldSlotsNorKeepAScraperOut) {
    MetricsServerOptions options = loopback_options();
    options.request_deadline = std::chrono::milliseconds(1000);
    start(options);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> trickling;
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 5);
        const int socket_fd = connect_loopback(server_->port(), from.c_str());
        ASSERT_GE(socket_fd, 0) << from;
        trickling.push_back(socket_fd);
    }
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        for (uint64_t row = 0; !done.load(); ++row)
            board_.set_progress({row, row / 100, 0});
    });
    std::thread trickle([&] {
        // The index wraps before the last four bytes, the blank line that would end the headers.
        // The clients therefore keep sending but never complete a request, and only the deadline
        // can end them.
        for (std::size_t byte = 0; !done.load(); byte = (byte + 1) % (request.size() - 4)) {
            // MSG_DONTWAIT keeps one full socket from holding up the others, and MSG_NOSIGNAL lets
            // the loop go on over connections that the server has already closed.
            for (int socket_fd : trickling)
                send(socket_fd, &request[byte], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The pauses after the four scrapes take at least 800 ms, and the 700 ms after the loop bring
    // it to 1500, well past the deadline of 1000 ms set above.
    for (int scrape = 0; scrape < 4; ++scrape) {
        const auto asked = std::chrono::steady_clock::now();
        const std::string response =
            http_exchange(server_->port(), "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 500);
        EXPECT_EQ(status_of(response), 200) << "scrape " << scrape << " was kept out";
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // past every deadline
    int still_open = 0;
    for (int socket_fd : trickling) {
        char byte;
        // A read that would block means the connection is open with nothing to read, and only that
        // counts as still open. An end, a reset or waiting bytes do not.
        const ssize_t n = recv(socket_fd, &byte, 1, MSG_DONTWAIT);
        still_open += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // Both threads are joined before the sockets are closed; otherwise the trickling thread could
    // send to a descriptor number already closed or used again for something else.
    done = true;
    trickle.join();
    analysis.join();
    for (int socket_fd : trickling)
        close(socket_fd);
    EXPECT_EQ(still_open, 0) << "trickling connections outlived their deadline";
    EXPECT_GT(server_->ended_for_deadline(), 0u);
    // Progress above zero shows that the storing thread got through while the server was under
    // load.
    EXPECT_GT(board_.snapshot().progress.rows_worked_up, 0u);
}

// Idle clients holding every slot (the server then no longer listens for
// new ones) do not hold up the stop.
TEST_F(MetricsServerTest, TheStopEndsIdleConnectionsAtOnce) {
    start();
    std::vector<int> idle;
    // Four connections from each of five addresses, each with the start of a request that never
    // gets finished, so the server has no answer to send and must drop them itself.
    for (int i = 0; i < 20; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 5);
        const int socket_fd = connect_loopback(server_->port(), from.c_str());
        ASSERT_GE(socket_fd, 0);
        send(socket_fd, "GET /metr", 9, MSG_NOSIGNAL);
        idle.push_back(socket_fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all accepted
    const auto stopping = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500));
    for (int socket_fd : idle) {
        pollfd ended{socket_fd, POLLIN, 0};
        char byte;
        // The poll must report the socket within 500 ms, and the read must then give an end or an
        // error. Received data would fail the check, so a connection has to close without an
        // answer.
        EXPECT_TRUE(poll(&ended, 1, 500) == 1 && recv(socket_fd, &byte, 1, MSG_DONTWAIT) <= 0)
            << "a connection outlived the stop";
        close(socket_fd);
    }
    // A second stop on a stopped server must do nothing harmful.
    server_->stop();
}

TEST_F(MetricsServerTest, ScrapesParseWhileTheBoardChanges) {
    start();
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        // The figures grow without pause, so the length of the rendered text keeps changing under
        // the scrapes, and every thousandth row replaces the error text as well.
        for (uint64_t row = 0; !done.load(); ++row) {
            board_.set_progress({row, row / 100, row % 7});
            board_.set_channel_figures(2,
                                       {row / 3, row / 5, row / 11, static_cast<double>(row) * 0.5, 1.0 / (1 + row)});
            if (row % 1000 == 0)
                board_.set_last_write_error(std::string("error at row ") + std::to_string(row), 1.0 * row);
        }
    });
    std::string documents;
    for (int i = 0; i < 20; ++i)
        documents += body_of(http_get(server_->port(), "/metrics"));
    done = true;
    // The join comes before the parsing, so a failed assertion below cannot leave the test with
    // the thread still running.
    analysis.join();
    // Twenty documents in a row repeat their families; the parser takes each separately.
    for (std::size_t at = 0, next; at < documents.size(); at = next) {
        // Documents are split at the heading of measure_run_state_code, which relies on that
        // family coming first in each one. Searching from at + 1 skips the heading at the start of
        // the current piece; after the last one, the end of the text closes the piece.
        next = documents.find("# HELP measure_run_state_code", at + 1);
        if (next == std::string::npos) next = documents.size();
        const CommandResult parsed = run_command(CHECK_EXPOSITION, documents.substr(at, next - at));
        ASSERT_EQ(parsed.status, 0) << parsed.output;
        // Only the name and labels are compared, because the value depends on the moment of the
        // scrape.
        EXPECT_NE(parsed.output.find("measure_channel_value\tchannel=2,name=ext 2,unit=mV\t"), std::string::npos);
    }
    EXPECT_GE(server_->requests(), 20u);
}

TEST_F(MetricsServerTest, BindsLoopbackByDefaultAndSaysWhenThePortIsTaken) {
    start();
    ListenAddress defaults;
    EXPECT_EQ(defaults.address, "127.0.0.1");
    MetricsServerOptions same = loopback_options();
    // The second server asks for the very port the first was given, so its start must fail and
    // pass the system's reason on in the error text.
    same.listen.port = server_->port();
    MetricsServer second(board_, same);
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_EQ(error, std::string("metrics server cannot listen on 127.0.0.1:") + std::to_string(server_->port()) +
                         ": Address already in use");
    // The port is kept before the stop, since it is needed afterwards to try a connection, which
    // must then be refused. Stopping twice must again be harmless.
    const uint16_t port = server_->port();
    server_->stop();
    server_->stop();
    EXPECT_LT(connect_loopback(port), 0) << "still listening after stop";
}

// This test builds its own server instead of calling start(), because there a failed start is a
// test failure, and here it means a machine without IPv6 loopback and skips the test. Python
// fetches the page since connect_loopback speaks only IPv4; the URL needs the address in brackets
// to tell its colons from the one before the port.
TEST_F(MetricsServerTest, ListensOnIpv6Loopback) {
    MetricsServerOptions options = loopback_options();
    options.listen.address = "::1";
    options.listen.ipv6 = true;
    MetricsServer server(board_, options);
    std::string error;
    if (!server.start(error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    const CommandResult fetched =
        run_command(PYTHON " -c 'import urllib.request; print(urllib.request.urlopen(\"http://[::1]:" +
                    std::to_string(server.port()) + "/status\", timeout=5).status)'");
    EXPECT_EQ(fetched.output, "200\n");
}

} // namespace
