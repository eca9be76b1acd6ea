// The publisher against a real mosquitto broker on a loopback port, checked
// with mosquitto_sub: every message arrives once and in order, a restarted
// broker loses nothing beyond the drop counter, a broker that is not there
// yet gets the queue when it comes, and what does not fit is counted.

#include "measure/monitor/mqtt_publisher.h"

#include "loopback.h"
#include "mosquitto_broker.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One received message, as mosquitto_sub -v prints it and Python reads its JSON.
struct Received {
    std::string topic;
    // Taken from the payload. A publisher numbers its messages from 1, and a refused message uses
    // up its number too, so gaps show what was dropped.
    uint64_t seq = 0;
    std::string type;
};

// The order matters: the broker starts, the collector session subscribes, and only then does a
// test create its publisher. Publishers live in the test bodies, so they are gone before the
// members that their report callback writes to.
class MqttPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker_.start()) << "mosquitto did not start";
        // A persistent session that exists before anything is published:
        // the broker keeps every message for it until it is collected.
        const CommandResult subscribed = run_command(broker_.sub_command() + " -c -i collector -q 1 -t 'lab/#' -E");
        // With -E mosquitto_sub leaves once the subscription is acknowledged. The fixed id
        // "collector" together with -c is what lets collect() come back later to the same session.
        ASSERT_EQ(subscribed.status, 0) << subscribed.output;
    }

    PublisherOptions options() {
        PublisherOptions options;
        parse_broker_address(broker_.address(), options.broker, error_);
        // Lies below 'lab/#', the filter of the collector session; a prefix outside it would leave
        // collect() with nothing to read.
        options.topic_prefix = "lab/unit1";
        // Short waits between attempts keep the tests that take the broker away quick.
        options.reconnect_first = 50ms;
        options.reconnect_longest = 400ms;
        // Called on the publishing thread, hence the lock. The text is copied because a
        // string_view only lends it.
        options.report = [this](std::string_view text) {
            std::lock_guard<std::mutex> lock(reports_lock_);
            reports_.emplace_back(text);
        };
        return options;
    }

    // Collects `count` messages of the session; every payload must be JSON.
    std::vector<Received> collect(uint64_t count) {
        // mosquitto_sub prints topic, tab and payload, and ends after `count` messages or 30
        // seconds. Python splits at the first tab only, parses the payload as JSON and prints
        // topic, seq and type with tabs between them.
        const CommandResult got = run_command(
            broker_.sub_command() + " -c -i collector -q 1 -t 'lab/#' -F '%t\t%p' -C " + std::to_string(count) +
            " -W 30 | " PYTHON
            " -c 'import json,sys\nfor l in sys.stdin:\n t,p=l.rstrip(\"\\n\").split(\"\\t\",1)\n"
            " d=json.loads(p)\n print(t,d[\"seq\"],d[\"type\"],sep=\"\\t\")'");
        // The shell gives the status of the last command in the pipe, which is Python: it fails on
        // a payload that is not JSON. Messages that did not come show up as a shorter result
        // instead, so callers check the size.
        EXPECT_EQ(got.status, 0) << got.output;
        std::vector<Received> messages;
        std::istringstream lines(got.output);
        std::string topic, seq, type;
        while (std::getline(lines, topic, '\t') && std::getline(lines, seq, '\t') && std::getline(lines, type))
            messages.push_back({topic, std::stoull(seq), type});
        return messages;
    }

    // How often the publisher said it is connected to the broker.
    std::size_t connections_reported() {
        // The whole text is compared, so reports about lost or failed connections do not count. A
        // result of 2 means connected, lost and connected again.
        const std::string connected = std::string("MQTT broker ") + broker_.address() + " connected";
        std::lock_guard<std::mutex> lock(reports_lock_);
        std::size_t count = 0;
        for (const std::string& r : reports_)
            if (r == connected) ++count;
        return count;
    }

    bool reported(std::string_view part) {
        std::lock_guard<std::mutex> lock(reports_lock_);
        for (const std::string& r : reports_)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    // The PrintLine only points into `values`, so the vector must outlive its use. Point 7 gives
    // run_seconds 0.007 and unix_seconds 1766388000.007, the numbers expected in the payload
    // check.
    static PrintLine line(uint64_t point, const std::vector<LineValue>& values) {
        PrintLine l;
        // Holds '/' and '#', which a topic level may not contain: the topic shows "Temp_Out _1",
        // while the payload keeps the name as it is.
        l.entry = "Temp/Out #1";
        l.unix_seconds = 1766388000.0 + static_cast<double>(point) * 0.001;
        l.run_seconds = static_cast<double>(point) * 0.001;
        l.point = static_cast<double>(point);
        l.values = values.data();
        l.value_count = values.size();
        return l;
    }

    MosquittoBroker broker_;
    PublisherCounters counters_;
    std::string error_;
    std::mutex reports_lock_; // guards reports_: written on the publishing thread, read by the test
    std::vector<std::string> reports_;
};

TEST_F(MqttPublisherTest, LinesAndEventsArriveOnceInOrderWithTheirFields) {
    MqttPublisher publisher(options(), counters_);
    ASSERT_TRUE(publisher.start(error_)) << error_;
    // JSON has no NaN, so the second value must arrive as null.
    const std::vector<LineValue> values = {{"ext 1 [V] (actual value)", 1.25}, {"pH [] (moving average)", NAN}};
    // This event takes number 1, the 500 lines take 2 to 501, the alarm 502 and the last event
    // 503. The index into the received messages is one less, so got[501] is the alarm.
    ASSERT_TRUE(publisher.publish_event({EventKind::stream_started, 1766388000.0, "Stream started", 0, 0.0}));
    for (uint64_t point = 0; point < 500; ++point)
        ASSERT_TRUE(publisher.publish_line(line(point, values)));
    ASSERT_TRUE(publisher.publish_event({EventKind::alarm, 1766388001.0, "MAV alarm \"pH\"", 5, 7.25}));
    ASSERT_TRUE(publisher.publish_event({EventKind::stream_stopped, 1766388002.0, "stopped by the user", 0, 0.0}));
    // stop() sends what is still queued before it returns, so the counters below are final and
    // nothing is left in the queue.
    publisher.stop();
    EXPECT_EQ(counters_.published.load(), 503u);
    EXPECT_EQ(counters_.dropped.load(), 0u);
    EXPECT_EQ(counters_.queued.load(), 0u);
    EXPECT_TRUE(reported(std::string("MQTT broker ") + broker_.address() + " connected"));

    const std::vector<Received> got = collect(503);
    // Fatal, because the checks below index up to got[501].
    ASSERT_EQ(got.size(), 503u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].seq, i + 1) << "message " << i;
    EXPECT_EQ(got.front().topic, "lab/unit1/event/stream_started");
    EXPECT_EQ(got[1].topic, "lab/unit1/line/Temp_Out _1");
    EXPECT_EQ(got[1].type, "line");
    EXPECT_EQ(got[501].topic, "lab/unit1/event/alarm");
    EXPECT_EQ(got.back().type, "stream_stopped");

    // The fields of one line and of the alarm, as a subscriber reads them
    // (a session of its own: mosquitto_sub -C leaves messages unacknowledged
    // that the broker sends again to the same session).
    ASSERT_EQ(run_command(broker_.sub_command() + " -c -i fields -q 1 -t 'lab/#' -E").status, 0);
    // A new publisher counts from 1 again, so the two messages carry 1 and 2. The session "fields"
    // subscribed just before and therefore holds none of the 503 earlier ones.
    MqttPublisher again(options(), counters_);
    ASSERT_TRUE(again.start(error_));
    again.publish_line(line(7, values));
    again.publish_event({EventKind::alarm, 1766388001.5, "MAV alarm \"pH\"", 5, 7.25});
    again.stop();
    const CommandResult payloads = run_command(broker_.sub_command() + " -c -i fields -q 1 -t 'lab/#' -C 2 -W 30");
    // Compared byte for byte: the order of the fields, the values in the order they were given,
    // and the escaped quotes in the alarm text.
    EXPECT_EQ(payloads.output,
              "{\"seq\":1,\"type\":\"line\",\"entry\":\"Temp/Out #1\",\"time\":1766388000.007,\"run_seconds\":0.007,"
              "\"point\":7,\"values\":{\"ext 1 [V] (actual value)\":1.25,\"pH [] (moving average)\":null}}\n"
              "{\"seq\":2,\"type\":\"alarm\",\"time\":1766388001.5,\"text\":\"MAV alarm \\\"pH\\\"\",\"channel\":5,"
              "\"moving_average\":7.25}\n");
}

// Checks that the received sequence numbers rise strictly and that what is
// missing is exactly what the publisher counted as dropped.
void expect_nothing_lost_beyond_drops(const std::vector<Received>& got, uint64_t handed_over, uint64_t dropped) {
    uint64_t last = 0, missing = 0, repeats = 0;
    for (const Received& r : got) {
        // A number that does not rise is counted and skipped without moving `last`; the unsigned
        // subtraction below would wrap around on it.
        if (r.seq <= last) {
            ++repeats;
            continue;
        }
        missing += r.seq - last - 1;
        last = r.seq;
    }
    // Messages missing after the last one received leave no later number to reveal them, so they
    // are added here.
    missing += handed_over - last;
    EXPECT_EQ(repeats, 0u) << "messages arrived twice or out of order";
    EXPECT_EQ(missing, dropped);
}

TEST_F(MqttPublisherTest, ABrokerRestartLosesNothingBeyondTheDropCounter) {
    PublisherOptions small = options();
    small.queue_messages = 200;
    MqttPublisher publisher(small, counters_);
    ASSERT_TRUE(publisher.start(error_)) << error_;
    const std::vector<LineValue> values = {{"v", 1.0}};
    // The analysis side goes on until the publisher is connected again and
    // then a little longer, however long the reconnection takes on a loaded
    // (or sanitized) machine, so the newest lines must arrive after it.
    const uint64_t least = 3000;
    const uint64_t after_reconnect = 500;
    std::atomic<bool> reconnected{false};
    uint64_t handed_over = 0;
    std::thread analysis([&] {
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        uint64_t since_reconnect = 0;
        while (since_reconnect < after_reconnect && std::chrono::steady_clock::now() < give_up) {
            publisher.publish_line(line(++handed_over, values));
            if (handed_over >= least && reconnected.load()) ++since_reconnect;
            std::this_thread::sleep_for(200us);
        }
    });
    std::this_thread::sleep_for(150ms);
    broker_.stop();
    // The broker stays away until the queue has overflowed, however slowly
    // the analysis side gets to run on a loaded machine.
    const auto full_by = std::chrono::steady_clock::now() + 20s;
    while (counters_.dropped.load() == 0 && std::chrono::steady_clock::now() < full_by)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(broker_.start());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (connections_reported() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    reconnected = true;
    analysis.join();
    publisher.stop();
    ASSERT_GE(connections_reported(), 2u) << "the publisher did not connect again";
    const uint64_t dropped = counters_.dropped.load();
    EXPECT_EQ(counters_.published.load() + dropped, handed_over);
    EXPECT_GT(dropped, 0u) << "a full queue while the broker was away dropped nothing";
    EXPECT_TRUE(reported("connection lost; connecting again"));
    EXPECT_TRUE(reported("messages dropped because the queue was full"));

    const std::vector<Received> got = collect(handed_over - dropped);
    EXPECT_EQ(got.size(), handed_over - dropped);
    expect_nothing_lost_beyond_drops(got, handed_over, dropped);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().seq, handed_over) << "the lines after the reconnection did not arrive";
}

TEST_F(MqttPublisherTest, ABrokerThatComesLaterGetsTheQueueAndOneThatNeverComesCountsAsDropped) {
    broker_.stop();
    PublisherOptions waiting = options();
    waiting.queue_messages = 50;
    waiting.drain_on_stop = 5s;
    {
        MqttPublisher publisher(waiting, counters_);
        ASSERT_TRUE(publisher.start(error_)) << error_;
        const std::vector<LineValue> values = {{"v", 2.0}};
        for (uint64_t point = 1; point <= 80; ++point)
            publisher.publish_line(line(point, values));
        EXPECT_EQ(counters_.dropped.load(), 30u);
        EXPECT_EQ(counters_.queued.load(), 50u);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(
            reported(std::string("MQTT broker ") + broker_.address() + " cannot be reached: Connection refused"));
        ASSERT_TRUE(broker_.start());
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!counters_.connected.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        publisher.stop();
    }
    EXPECT_EQ(counters_.published.load(), 50u);
    const std::vector<Received> got = collect(50);
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.front().seq, 1u);
    EXPECT_EQ(got.back().seq, 50u);

    broker_.stop();
    // Without a broker the stop waits only a moment, whatever the drain time.
    PublisherCounters never;
    MqttPublisher publisher(waiting, never);
    ASSERT_TRUE(publisher.start(error_));
    for (int i = 0; i < 10; ++i)
        publisher.publish_event({EventKind::alarm, 0.0, "alarm", 1, 0.0});
    const auto before = std::chrono::steady_clock::now();
    publisher.stop();
    publisher.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 700ms) << "stop waited for a broker that is not there";
    EXPECT_EQ(never.dropped.load(), 10u);
    EXPECT_EQ(never.published.load(), 0u);
    EXPECT_TRUE(reported("10 messages not sent before the end (dropped)"));
}

TEST_F(MqttPublisherTest, WhatDoesNotFitOrComesOutsideARunIsDroppedAndCounted) {
    PublisherOptions tight = options();
    tight.message_bytes = 256;
    MqttPublisher publisher(tight, counters_);
    const std::vector<LineValue> values = {{"v", 1.0}};
    // A refusal before start still counts as a drop and uses up number 1.
    EXPECT_FALSE(publisher.publish_line(line(1, values))) << "taken before start";
    ASSERT_TRUE(publisher.start(error_)) << error_;
    // The 40 labels of 24 characters alone need 960 bytes, far above the 256 of message_bytes.
    const std::vector<LineValue> many(40, LineValue{"a long label for a value", 1.0});
    EXPECT_FALSE(publisher.publish_line(line(2, many)));
    EXPECT_TRUE(publisher.publish_line(line(3, values)));
    publisher.stop();
    EXPECT_FALSE(publisher.publish_line(line(4, values))) << "taken after stop";
    // One line before start, one too long and one after stop.
    EXPECT_EQ(counters_.dropped.load(), 3u);
    EXPECT_EQ(counters_.published.load(), 1u);
    const std::vector<Received> got = collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 3u) << "the dropped messages leave their gap";

    PublisherOptions bad = options();
    // MQTT allows wildcards in subscriptions but not in a topic that is published to, so start()
    // refuses this prefix.
    bad.topic_prefix = "lab/#";
    MqttPublisher refused(bad, counters_);
    EXPECT_FALSE(refused.start(error_));
    EXPECT_EQ(error_, "MQTT topic prefix \"lab/#\" holds a wildcard ('+' or '#')");
}

} // namespace

namespace {

// A listening socket that never accepts, its backlog filled: a connection
// attempt to it hangs, as to a broker behind a firewall that drops packets.
class HangingListener {
public:
    HangingListener() {
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so bind takes a free one. getsockname then writes the real port into
        // the same structure, which the filling connections below use as their target.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Linux still lets a connection into the queue with a backlog of 0, so the fillers below
        // are needed to take up the room.
        listen(socket_, 0);
        for (int i = 0; i < 4; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // Non-blocking, because a connection that finds the queue full does not complete and
            // would hold up this constructor. The result does not matter: a pending attempt is
            // enough.
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Kept open until the destructor, so that they go on occupying the queue while the
            // test runs.
            fillers_.push_back(filler);
        }
    }
    ~HangingListener() {
        for (int filler : fillers_)
            close(filler);
        close(socket_);
    }
    uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

TEST(MqttPublisherHang, ABrokerThatNeverAnswersHoldsUpNeitherTheProducerNorStop) {
    HangingListener listener;
    PublisherCounters counters;
    PublisherOptions options;
    options.broker.host = "127.0.0.1";
    options.broker.port = listener.port();
    options.connect_timeout = 300ms;
    options.drain_on_stop = 5s; // not for a broker that never answered
    std::mutex lock;            // guards reports: written on the publishing thread
    std::vector<std::string> reports;
    options.report = [&](std::string_view text) {
        std::lock_guard<std::mutex> guard(lock);
        reports.emplace_back(text);
    };
    MqttPublisher publisher(options, counters);
    std::string error;
    ASSERT_TRUE(publisher.start(error)) << error;
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(publisher.publish_event({EventKind::alarm, 0.0, "alarm", 1, 0.0}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms) << "the producer waited";
    std::this_thread::sleep_for(800ms);
    const auto stopping = std::chrono::steady_clock::now();
    publisher.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 700ms) << "stop waited for the hanging connection";
    EXPECT_EQ(counters.dropped.load(), 100u);
    EXPECT_FALSE(counters.connected.load());
    std::lock_guard<std::mutex> guard(lock);
    // Tried more than once in 800 ms, said once.
    int said = 0;
    for (const std::string& r : reports)
        said += r.find("does not answer; trying again") != std::string::npos;
    EXPECT_EQ(said, 1);
}

} // namespace
