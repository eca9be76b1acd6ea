#include "measure/monitor/mqtt_publisher.h"

#include "measure/monitor/text_escape.h"

#include <mosquitto.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

// Holds just the bookkeeping of a message; its text lies in bytes_ at the same index, as topic,
// zero byte and payload.
struct MqttPublisher::Slot {
    uint32_t topic_length = 0;
    uint32_t payload_length = 0;
    int mid = 0; // the library's message id while in flight
    bool acked = false;
};

namespace {

// The library's global set-up must run once per process, however many publishers are started and
// from whichever threads.
void initialise_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Host name and process id keep two programs apart, as in measure-lab-4711: a broker drops the
// older connection when a second client arrives with the same id. If the host name cannot be read,
// the preset "host" may stand in.
std::string default_client_id() {
    char host[256] = "host";
    gethostname(host, sizeof host - 1);
    // gethostname may leave a name that was cut short without its terminating zero.
    host[sizeof host - 1] = '\0';
    std::string id = std::string("measure-") + std::string(host) + "-" + std::to_string(getpid());
    return id.substr(0, 64);
}

// Writes the comma first, so it cannot begin an object; the messages below open with "seq" written
// by hand.
template <class Out>
void json_field(Out& out, std::string_view key) {
    out.push_back(',');
    append_json_string(out, key);
    out.push_back(':');
}

} // namespace

const char* event_kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::stream_started:
        return "stream_started";
    case EventKind::stream_stopped:
        return "stream_stopped";
    case EventKind::alarm:
        return "alarm";
    }
    return "alarm";
}

// The state of one connection to the broker; all of it belongs to the
// publishing thread, and the library calls back on that thread only (it is
// driven by mosquitto_loop_read/write/misc there, without threads of its own;
// max_packets 1, as the library asks, and mosquitto_threaded_set because the
// process has other threads). The connection is opened with
// mosquitto_connect_async, which the library documents for its own thread
// only: mosquitto_connect would wait for the TCP handshake, so that a broker
// address that swallows packets would hold this thread, and stop(), until
// the system gives up on it.
struct MqttPublisher::Connection {
    MqttPublisher& owner;
    mosquitto* handle = nullptr;
    bool acknowledged = false; // CONNACK with success
    bool lost = false;
    std::chrono::steady_clock::time_point opened; // when the attempt began
    uint64_t sent = 0;                            // next slot to send; tail <= sent <= head

    explicit Connection(MqttPublisher& publisher) : owner(publisher) {}
    ~Connection() { close(); }

    void close() {
        if (handle) mosquitto_destroy(handle); // forgets its unacknowledged messages: we send them again
        handle = nullptr;
        acknowledged = false;
    }

    static void on_connect(mosquitto*, void* self, int result) {
        auto& connection = *static_cast<Connection*>(self);
        if (result == 0) {
            connection.acknowledged = true;
            return;
        }
        // The handle is not destroyed here, because the library is still working with it while it
        // calls back; run() sees the flag afterwards and closes.
        connection.lost = true;
        if (connection.owner.options_.report)
            connection.owner.options_.report(std::string("MQTT broker refused the connection: ") +
                                             mosquitto_connack_string(result));
    }
    static void on_disconnect(mosquitto*, void* self, int) { static_cast<Connection*>(self)->lost = true; }
    static void on_publish(mosquitto*, void* self, int mid) { static_cast<Connection*>(self)->acknowledge(mid); }

    // Marks the slot of `mid` and frees every acknowledged slot at the tail, in order.
    void acknowledge(int mid) {
        // Acknowledgements may come out of order, but slots are freed from the oldest on. With
        // tail 5 and sent 8, an acknowledgement for message 6 only marks it; the one for message 5
        // then moves tail to 7 and counts two messages as published.
        uint64_t tail = owner.tail_.load(std::memory_order_relaxed);
        for (uint64_t i = tail; i < sent; ++i) {
            Slot& slot = owner.slots_[i % owner.slots_.size()];
            // Skipping slots already marked keeps a message id that the library uses again from
            // matching an older message.
            if (slot.mid == mid && !slot.acked) {
                slot.acked = true;
                break;
            }
        }
        uint64_t freed = 0;
        while (tail < sent && owner.slots_[tail % owner.slots_.size()].acked) {
            ++tail;
            ++freed;
        }
        if (freed == 0) return;
        // Release pairs with the acquire load of tail_ in enqueue(): from here on the producer may
        // overwrite the freed slots.
        owner.tail_.store(tail, std::memory_order_release);
        owner.counters_.published.fetch_add(freed, std::memory_order_relaxed);
        owner.counters_.queued.store(owner.head_.load(std::memory_order_acquire) - tail, std::memory_order_relaxed);
    }

    // Opens the TCP connection and sends CONNECT; false when that failed.
    bool open(std::string& why) {
        close();
        lost = false;
        opened = std::chrono::steady_clock::now();
        handle = mosquitto_new(owner.options_.client_id.c_str(), true, this);
        if (!handle) {
            why = "out of memory";
            return false;
        }
        mosquitto_connect_callback_set(handle, &on_connect);
        mosquitto_disconnect_callback_set(handle, &on_disconnect);
        mosquitto_publish_callback_set(handle, &on_publish);
        mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_int_option(handle, MOSQ_OPT_SEND_MAXIMUM, static_cast<int>(owner.options_.max_in_flight));
        mosquitto_threaded_set(handle, true);
        errno = 0;
        const int result = mosquitto_connect_async(handle, owner.options_.broker.host.c_str(),
                                                   owner.options_.broker.port, owner.options_.keepalive_seconds);
        if (result != MOSQ_ERR_SUCCESS) {
            why = result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
            close();
            return false;
        }
        // The TCP connection completes without blocking this thread; the
        // CONNACK callback says when it is up. Everything not acknowledged
        // goes out again, from the oldest on.
        sent = owner.tail_.load(std::memory_order_relaxed);
        return true;
    }

    // Hands slots to the library while the window of unacknowledged ones has room.
    void send_waiting() {
        // Acquire pairs with the store of head_ in enqueue(), so the lengths and bytes of all
        // slots below head are complete when read here.
        const uint64_t head = owner.head_.load(std::memory_order_acquire);
        const std::size_t room = owner.options_.message_bytes;
        // Messages handed over but not acknowledged stay within max_in_flight. With a limit of 20
        // and tail at 100, sending pauses at sent 120 until an acknowledgement moves the tail.
        while (!lost && sent < head &&
               sent - owner.tail_.load(std::memory_order_relaxed) < owner.options_.max_in_flight) {
            const std::size_t index = static_cast<std::size_t>(sent % owner.slots_.size());
            Slot& slot = owner.slots_[index];
            const char* bytes = owner.bytes_.data() + index * room; // the topic, its zero byte, the payload
            // The slot may carry the mark of the message it held a round earlier, or of one sent
            // before a reconnect.
            slot.acked = false;
            // Quality of service 1 asks the broker for the acknowledgement that frees the slot;
            // the message is not retained. The library stores the id in slot.mid, where
            // acknowledge() looks for it, and copies topic and payload.
            const int result = mosquitto_publish(handle, &slot.mid, bytes, static_cast<int>(slot.payload_length),
                                                 bytes + slot.topic_length + 1, 1, false);
            // sent is not advanced, so the message stays in the ring and goes out again after the
            // next connect.
            if (result != MOSQ_ERR_SUCCESS) {
                lost = true;
                return;
            }
            ++sent;
        }
    }
};

MqttPublisher::MqttPublisher(PublisherOptions options, PublisherCounters& counters)
    : options_(std::move(options)), counters_(counters) {
    MEASURE_CHECK(options_.queue_messages > 0 && options_.message_bytes > 64 && options_.max_in_flight > 0,
                  "a publisher has room for messages");
    if (options_.client_id.empty()) options_.client_id = default_client_id();
    slots_.resize(options_.queue_messages);
    bytes_.resize(options_.queue_messages * options_.message_bytes);
}

MqttPublisher::~MqttPublisher() {
    stop();
}

bool MqttPublisher::start(std::string& error) {
    // A joinable thread means the publisher already runs; a second start changes nothing.
    if (thread_.joinable()) return true;
    std::string prefix;
    if (!parse_topic_prefix(options_.topic_prefix, prefix, error)) return false;
    initialise_library();
    // Non-blocking, so neither the producer's write nor the publishing thread's read can get stuck
    // on it.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        error = std::string("MQTT publisher cannot start: ") + std::strerror(errno);
        return false;
    }
    counters_.enabled.store(true, std::memory_order_relaxed);
    // Reset before the thread exists; otherwise a start after a stop() would begin with draining.
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
    // Set once everything stands. Messages published earlier, or after stop() has begun, are
    // turned away and counted as dropped.
    accepting_.store(true, std::memory_order_release);
    return true;
}

void MqttPublisher::stop() {
    if (!thread_.joinable()) return;
    // The order matters: refuse new messages first so the drain can come to an end, then ask the
    // thread to stop and wake it from poll(). The descriptor is closed after the join because the
    // thread polls on it until it ends.
    accepting_.store(false, std::memory_order_relaxed);
    stop_.store(true);
    wake();
    thread_.join();
    close(wake_fd_);
    wake_fd_ = -1;
}

void MqttPublisher::wake() noexcept {
    const uint64_t one = 1;
    // The write adds to the eventfd's counter, so several wakes before the next read merge into
    // one. The result can be ignored: a counter too full to take more is already readable and ends
    // the poll.
    if (wake_fd_ >= 0) [[maybe_unused]]
        ssize_t written = write(wake_fd_, &one, sizeof one);
}

// The producer's side: reserve the slot at the head, build into it, publish
// it by moving the head (a seq_cst store, see below). Full ring or too long
// a message: dropped. One producer at a time, checked.
template <class Build>
bool MqttPublisher::enqueue(Build build) noexcept {
    MEASURE_ONE_AT_A_TIME(producer_, "one thread at a time publishes to the MQTT ring");
    const uint64_t seq = next_seq_++;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (!accepting_.load(std::memory_order_acquire) || head - tail_.load(std::memory_order_acquire) >= slots_.size()) {
        counters_.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(head % slots_.size());
    char* bytes = bytes_.data() + index * options_.message_bytes;
    BoundedText topic(bytes, options_.message_bytes);
    topic.append(options_.topic_prefix);
    BoundedText payload(bytes, options_.message_bytes); // moved behind the topic below
    if (!build(topic, seq, payload)) {
        counters_.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Slot& slot = slots_[index];
    slot.topic_length = static_cast<uint32_t>(topic.size() - 1); // without its zero byte
    slot.payload_length = static_cast<uint32_t>(payload.size());
    // seq_cst with the publishing thread's `sleeping_`: either it sees the
    // new head before it sleeps, or this thread sees it asleep and wakes it.
    head_.store(head + 1, std::memory_order_seq_cst);
    // Both threads store `queued`, each a value that was true a moment ago.
    counters_.queued.store(head + 1 - tail_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (sleeping_.load(std::memory_order_seq_cst)) wake();
    return true;
}

bool MqttPublisher::publish_line(const PrintLine& line) noexcept {
    return enqueue([&](BoundedText& topic, uint64_t seq, BoundedText& payload) {
        topic.append("/line/");
        // The entry comes from outside this class, so it goes through the topic-level helper
        // instead of being appended as it is.
        append_topic_level(topic, line.entry);
        // The zero byte is appended before the overflow check, so a topic that passes is sure to
        // have its terminator in the buffer.
        topic.push_back('\0');
        if (topic.overflowed()) return false;
        // The payload gets what the topic left of the slot: with 1024 bytes and a 16-byte topic,
        // zero byte included, 1008 remain.
        payload = BoundedText(topic.data() + topic.size(), options_.message_bytes - topic.size());
        payload.append("{\"seq\":");
        append_integer(payload, seq);
        payload.append(",\"type\":\"line\"");
        json_field(payload, "entry");
        append_json_string(payload, line.entry);
        json_field(payload, "time");
        append_number(payload, line.unix_seconds, true);
        json_field(payload, "run_seconds");
        append_number(payload, line.run_seconds, true);
        json_field(payload, "point");
        append_number(payload, line.point, true);
        payload.append(",\"values\":{");
        for (std::size_t i = 0; i < line.value_count; ++i) {
            if (i) payload.push_back(',');
            append_json_string(payload, line.values[i].label);
            payload.push_back(':');
            append_number(payload, line.values[i].value, true);
        }
        payload.append("}}");
        // A payload that does not fit is dropped whole, since JSON cut off in the middle could not
        // be read.
        return !payload.overflowed();
    });
}

bool MqttPublisher::publish_event(const StreamEvent& event) noexcept {
    return enqueue([&](BoundedText& topic, uint64_t seq, BoundedText& payload) {
        topic.append("/event/");
        topic.append(event_kind_name(event.kind));
        topic.push_back('\0');
        if (topic.overflowed()) return false;
        payload = BoundedText(topic.data() + topic.size(), options_.message_bytes - topic.size());
        payload.append("{\"seq\":");
        append_integer(payload, seq);
        json_field(payload, "type");
        append_json_string(payload, event_kind_name(event.kind));
        json_field(payload, "time");
        append_number(payload, event.unix_seconds, true);
        json_field(payload, "text");
        append_json_string(payload, event.text);
        // Only alarms concern a channel, so the other kinds go without these two fields.
        if (event.kind == EventKind::alarm) {
            json_field(payload, "channel");
            // The number is written unsigned; without the lower bound of 0, a channel of -1 would
            // appear as 18446744073709551615.
            append_integer(payload, static_cast<uint64_t>(std::max(event.channel, 0)));
            json_field(payload, "moving_average");
            append_number(payload, event.value, true);
        }
        payload.push_back('}');
        return !payload.overflowed();
    });
}

// The publishing thread: connect, send, read acknowledgements, keep the
// connection alive, and connect again after a loss, waiting longer after
// each failed attempt. It sleeps in poll() on the broker's socket and the
// wake-up eventfd; it never spins.
void MqttPublisher::run() {
    Connection connection(*this);
    const std::string broker = options_.broker.host + ":" + std::to_string(options_.broker.port);
    const auto report = [&](const std::string& text) {
        if (options_.report) options_.report(text);
    };
    using clock = std::chrono::steady_clock;
    auto retry_delay = options_.reconnect_first;
    auto next_attempt = clock::now();
    std::optional<clock::time_point> stopped_at;
    std::optional<clock::time_point> drain_until;
    uint64_t dropped_reported = 0;
    auto next_drop_report = clock::now();
    bool was_connected = false;
    std::string last_failure;

    for (;;) {
        const auto now = clock::now();
        if (stop_.load() && !stopped_at) {
            stopped_at = now;
            if (!connection.handle) next_attempt = now; // a last try, at once
        }
        // With a broker connected the rest gets drain_on_stop; without one
        // only a moment, for a broker that is just coming (or back).
        if (stopped_at) {
            drain_until =
                *stopped_at + (connection.acknowledged ? options_.drain_on_stop
                                                       : std::min(options_.drain_on_stop, options_.drain_unconnected));
        }
        const bool all_sent = tail_.load(std::memory_order_relaxed) == head_.load(std::memory_order_acquire);
        if (drain_until && (all_sent || now >= *drain_until)) break;

        if (!connection.handle && now >= next_attempt) {
            std::string why;
            if (!connection.open(why)) {
                const std::string failure = "cannot be reached: " + why;
                if (failure != last_failure) report(std::string("MQTT broker ") + broker + " " + failure);
                last_failure = failure;
                next_attempt = now + retry_delay;
                retry_delay = std::min(retry_delay * 2, options_.reconnect_longest);
            }
        }
        if (connection.handle && connection.acknowledged) {
            if (!was_connected) {
                report(std::string("MQTT broker ") + broker + " connected");
                last_failure.clear();
                was_connected = true;
                counters_.connected.store(true, std::memory_order_relaxed);
                retry_delay = options_.reconnect_first;
            }
            connection.send_waiting();
        }

        // Dropped messages are reported at most every 10 s.
        const uint64_t dropped = counters_.dropped.load(std::memory_order_relaxed);
        if (dropped != dropped_reported && now >= next_drop_report) {
            report(std::string("MQTT: ") + std::to_string(dropped - dropped_reported) +
                   " messages dropped because the queue was full (" + std::to_string(dropped) + " in all)");
            dropped_reported = dropped;
            next_drop_report = now + std::chrono::seconds(10);
        }

        pollfd waits[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (connection.handle) {
            waits[1].fd = mosquitto_socket(connection.handle);
            waits[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(connection.handle) ? POLLOUT : 0));
            count = waits[1].fd >= 0 ? 2 : 1;
        }
        auto timeout = std::chrono::milliseconds(1000);
        if (!connection.handle)
            timeout = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt - now));
        if (drain_until)
            timeout =
                std::min(timeout, std::max(std::chrono::milliseconds(0),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(*drain_until - now)));
        // Sleep only when nothing can be sent right now; see enqueue().
        sleeping_.store(true, std::memory_order_seq_cst);
        const bool work_waiting = connection.acknowledged && !connection.lost &&
                                  connection.sent < head_.load(std::memory_order_seq_cst) &&
                                  connection.sent - tail_.load(std::memory_order_relaxed) < options_.max_in_flight;
        const int ready = poll(
            waits, count, (work_waiting || (stop_.load() && !drain_until)) ? 0 : static_cast<int>(timeout.count()));
        sleeping_.store(false, std::memory_order_relaxed);
        if (ready > 0 && (waits[0].revents & POLLIN)) {
            uint64_t value;
            [[maybe_unused]] ssize_t got = read(wake_fd_, &value, sizeof value);
        }

        if (connection.handle) {
            int result = MOSQ_ERR_SUCCESS;
            if (count == 2 && (waits[1].revents & (POLLIN | POLLERR | POLLHUP)))
                result = mosquitto_loop_read(connection.handle, 1);
            if (result == MOSQ_ERR_SUCCESS && mosquitto_want_write(connection.handle))
                result = mosquitto_loop_write(connection.handle, 1);
            if (result == MOSQ_ERR_SUCCESS) result = mosquitto_loop_misc(connection.handle);
            // A broker that does not answer (packets dropped, a server that
            // is no broker) is given up after a while and tried again.
            const bool too_slow =
                !connection.acknowledged && clock::now() - connection.opened > options_.connect_timeout;
            // Failures before a connection stood are said once per kind,
            // not at every attempt.
            std::string failure;
            if (too_slow)
                failure = "does not answer; trying again";
            else if (!connection.acknowledged && result != MOSQ_ERR_SUCCESS)
                failure = std::string("cannot be reached: ") +
                          (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result));
            if (!failure.empty() && failure != last_failure)
                report(std::string("MQTT broker ") + broker + " " + failure);
            if (!failure.empty()) last_failure = failure;
            if (result != MOSQ_ERR_SUCCESS || connection.lost || too_slow) {
                connection.close();
                counters_.connected.store(false, std::memory_order_relaxed);
                if (was_connected) report(std::string("MQTT broker ") + broker + ": connection lost; connecting again");
                was_connected = false;
                next_attempt = clock::now() + retry_delay;
                retry_delay = std::min(retry_delay * 2, options_.reconnect_longest);
            }
        }
    }

    // What could not be sent in time is lost: counted as dropped.
    const uint64_t left = head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    if (left > 0) {
        counters_.dropped.fetch_add(left, std::memory_order_relaxed);
        report(std::string("MQTT: ") + std::to_string(left) + " messages not sent before the end (dropped)");
    }
    tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release);
    counters_.queued.store(0, std::memory_order_relaxed);
    if (connection.handle && connection.acknowledged) {
        mosquitto_disconnect(connection.handle);
        mosquitto_loop_write(connection.handle, 1);
    }
    connection.close();
    counters_.connected.store(false, std::memory_order_relaxed);
}
