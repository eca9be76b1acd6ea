#include "measure/monitor/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Sends one notification datagram to a unix socket without waiting: a
// service manager that does not read its socket fills the queue, and then
// the message is dropped (false) instead of holding the caller, which may
// be the stop of the run. sd_notify of libsystemd would wait in sendmsg.
// Other kinds of address (vsock) go to sd_notify.
bool send_without_waiting(const char* socket_name, const std::string& fields) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socket_name);
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket_name, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0'; // the abstract namespace
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    ssize_t sent;
    do {
        sent = sendto(fd, fields.data(), fields.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), address_length);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(fields.size());
}

// STATUS= ends at the line's end; a newline in a text would start another field.
std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

} // namespace

bool ServiceNotifier::notify(const std::string& fields) {
    const char* socket_name = std::getenv("NOTIFY_SOCKET");
    if (socket_name == nullptr || socket_name[0] == '\0') return true;
    if (socket_name[0] == '/' || socket_name[0] == '@') return send_without_waiting(socket_name, fields);
    return sd_notify(0, fields.c_str()) >= 0;
}

bool ServiceNotifier::ready(std::string_view status) {
    return notify(std::string("READY=1\nSTATUS=") + one_line(status));
}
bool ServiceNotifier::status(std::string_view status) {
    return notify(std::string("STATUS=") + one_line(status));
}
bool ServiceNotifier::watchdog_ping() {
    return notify("WATCHDOG=1");
}
bool ServiceNotifier::stopping(std::string_view status) {
    return notify(std::string("STOPPING=1\nSTATUS=") + one_line(status));
}

std::chrono::microseconds ServiceNotifier::watchdog_interval() {
    uint64_t microseconds = 0;
    // An error and a watchdog that is off both become 0, which makes the feeder send only STATUS.
    if (sd_watchdog_enabled(0, &microseconds) <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(static_cast<int64_t>(microseconds));
}

WatchdogFeeder::WatchdogFeeder(ServiceNotifier& notifier, Options options)
    : notifier_(notifier), options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
}

WatchdogFeeder::~WatchdogFeeder() {
    stop();
}

void WatchdogFeeder::stop() {
    {
        // The flag changes under the lock so that the wake-up cannot fall between run()'s test of
        // it and its wait. The join comes after the release, as run() needs the lock to finish.
        std::lock_guard<std::mutex> lock(stop_lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WatchdogFeeder::run() {
    // Half the interval, as the service manager advises: one late tick does
    // not yet miss the deadline.
    const bool watchdog = options_.watchdog_interval.count() > 0;
    const auto tick = watchdog ? std::chrono::duration_cast<std::chrono::microseconds>(options_.watchdog_interval / 2)
                               : std::chrono::duration_cast<std::chrono::microseconds>(options_.status_period);
    uint64_t seen = progress_.load(std::memory_order_relaxed);
    std::string last_status;
    std::unique_lock<std::mutex> lock(stop_lock_);
    while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
        lock.unlock();
        const uint64_t now = progress_.load(std::memory_order_relaxed);
        std::string message;
        if (options_.status_text) {
            std::string text = options_.status_text();
            if (text != last_status) {
                message = std::string("STATUS=") + one_line(text);
                last_status = std::move(text);
            }
        }
        // With seen at 7 and now at 9 one ping goes out; if the next tick finds 9 again, none
        // does.
        if (watchdog && now != seen) {
            if (!message.empty()) message += "\n";
            message += "WATCHDOG=1";
            pings_.fetch_add(1, std::memory_order_relaxed);
        }
        seen = now;
        if (!message.empty()) notifier_.notify(message);
        lock.lock();
    }
}

std::string run_status_text(std::string_view run_state, uint64_t rows, int64_t values_lost) {
    return std::string(run_state) + ": " + std::to_string(rows) + " rows, " +
           (values_lost >= 0 ? std::to_string(values_lost) : std::string("unknown")) + " values lost";
}
