#pragma once
// MqttPublisher: print entry lines and events of a stream as JSON messages to
// an MQTT broker, with QoS 1, through libmosquitto.
//
// The analysis thread hands a message over by building it straight into a
// slot of a fixed ring (no allocation, no lock, no system call unless the
// publishing thread sleeps); when the ring is full the message is dropped
// and counted. The publishing thread sends the ring's messages in order with
// at most `max_in_flight` unacknowledged, and frees a slot only when the
// broker acknowledged it. When the connection is lost it connects again
// (waiting longer after each failure) and sends every unacknowledged message
// again, in order; so a restarted broker loses nothing but what the counter
// of dropped messages shows. QoS 1 delivers at least once: a message whose
// acknowledgement was lost with the connection comes again with the same
// "seq", which lets a subscriber drop the repeat.
//
// Topics: PREFIX/line/ENTRY for lines, PREFIX/event/KIND for events. Every
// payload carries "seq", one number per message handed over (dropped ones
// included), so a gap shows where messages were dropped.

#include "common/contract.h"
#include "measure/monitor/metrics_board.h"
#include "measure/monitor/option_values.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;

struct PublisherOptions {
    BrokerAddress broker;
    std::string topic_prefix = "measure";
    std::string client_id;             // empty: "measure-HOST-PID"
    std::size_t queue_messages = 1024; // slots of the ring
    std::size_t message_bytes = 4096;  // topic and payload of one message, at most
    unsigned max_in_flight = 20;       // sent and not yet acknowledged
    int keepalive_seconds = 30;
    std::chrono::milliseconds connect_timeout{10000}; // no CONNACK by then: try again
    std::chrono::milliseconds reconnect_first{250};
    std::chrono::milliseconds reconnect_longest{10000};
    std::chrono::milliseconds drain_on_stop{3000};    // stop() waits this long for the rest
    std::chrono::milliseconds drain_unconnected{300}; // ... and this long when no broker is connected
    // Called on the publishing thread with texts for the log: connected,
    // connection lost, messages dropped since the last report.
    std::function<void(std::string_view)> report;
};

// One value of a print entry line, under the label of its item.
struct LineValue {
    std::string_view label;
    double value = 0.0; // not finite: null
};

struct PrintLine {
    std::string_view entry;    // the print entry's name
    double unix_seconds = 0.0; // when the line was worked up
    double run_seconds = 0.0;  // on the unit's run clock
    double point = 0.0;        // the row's point number
    const LineValue* values = nullptr;
    std::size_t value_count = 0;
};

enum class EventKind { stream_started, stream_stopped, alarm };
const char* event_kind_name(EventKind kind);

struct StreamEvent {
    EventKind kind = EventKind::alarm;
    double unix_seconds = 0.0;
    std::string_view text; // the message the log shows
    int channel = 0;       // alarms: the channel number, otherwise 0
    double value = 0.0;    // alarms: the moving average that raised it
};

class MqttPublisher {
public:
    MqttPublisher(PublisherOptions options, PublisherCounters& counters);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the publishing thread, which connects by itself (a broker that
    // is not there yet is tried again); false with a text only when the
    // publisher cannot be set up at all.
    bool start(std::string& error);
    // Sends what is queued for up to drain_on_stop (drain_unconnected when
    // no broker is connected), then disconnects; what is left counts as dropped. Called once the analysis thread has
    // ended (it must not publish meanwhile). Safe to call twice.
    void stop();

    // Analysis thread (one producer): never blocks; false when dropped
    // (also before start() and after stop()).
    bool publish_line(const PrintLine& line) noexcept;
    bool publish_event(const StreamEvent& event) noexcept;

private:
    struct Slot;
    struct Connection;
    template <class Build>
    bool enqueue(Build build) noexcept;
    void run();
    void wake() noexcept;

    PublisherOptions options_;
    PublisherCounters& counters_;
    std::vector<Slot> slots_;
    std::vector<char> bytes_;           // message_bytes per slot
    std::atomic<uint64_t> head_{0};     // producer: next slot to fill
    std::atomic<uint64_t> tail_{0};     // publishing thread: oldest slot not yet acknowledged
    uint64_t next_seq_ = 1;             // producer only
    OneAtATime producer_;               // the front-end thread or the analysis thread, never both
    std::atomic<bool> sleeping_{false}; // the publishing thread waits for work
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{false}; // between start() and stop(): messages are taken
    int wake_fd_ = -1;                   // eventfd: new messages or stop
    std::thread thread_;
};
