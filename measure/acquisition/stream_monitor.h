#pragma once
// StreamMonitor: what the worker threads of a stream tell whoever watches it
// from outside (a metrics endpoint, an MQTT broker, the service manager).
// The session hands one to both workers, or none (null): each call site
// tests the pointer once per block, cycle, written line or event, so a
// stream that nobody watches pays one predictable branch there and nothing
// per row. Every call but stream_starting comes from a worker thread and
// must never wait: no lock that another thread may hold for long, no
// network, no disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class BlockQueue;
class Configuration;
struct RunCounters;

// One stream channel's figures as of the end of a block.
struct MonitoredChannel {
    int32_t channel = 0;  // the unit's input number
    float value = 0.0f;   // current value
    double average = 0.0; // moving average
    int jumps = 0;
    int overflows = 0;
    int underflows = 0;
};

// What the analysis thread tells of a block it has worked up and counted.
// The spans point into the thread's own state and last only for the call.
struct WorkedUpBlock {
    const RunCounters& counters;
    std::span<const MonitoredChannel> channels; // the stream channels that have an entry, in stream order
    uint64_t raw_data_bytes = 0;                // what the raw data file took in this stream so far
    std::span<const uint64_t> output_bytes;     // per print entry: what its output file took in this stream
};

class StreamMonitor {
public:
    virtual ~StreamMonitor() = default;

    // --- Front-end thread, at Start Stream once the device streams and the
    // entries are prepared, just before the workers start.
    virtual void stream_starting(const Configuration& config, const BlockQueue& queue,
                                 const std::string& raw_data_filename, bool raw_data_written,
                                 const std::string& debug_filename) = 0;

    // --- Measurement thread.
    // A fetch from the unit failed with `status`; `text` is the device's message.
    virtual void device_error(int status, std::string_view text) noexcept = 0;

    // Whether output_line is wanted at all; asked once per stream, so that
    // a monitor without a broker costs nothing per line.
    virtual bool wants_output_lines() const = 0;

    // --- Analysis thread.
    // A block has been worked up and counted.
    virtual void block_worked_up(const WorkedUpBlock& block) noexcept = 0;
    // One cycle over the filled blocks is done (also when none came).
    virtual void cycle_done() noexcept = 0;
    // The longest the analysis thread may go without a cycle while no block
    // comes (a watchdog pings only while cycles come); 0: no bound of its own.
    virtual int longest_quiet_ms() const noexcept { return 0; }
    // Print entry number `entry` wrote its line for the row with
    // `point_number`; `values` are those of its items (NaN for an item
    // without a number).
    virtual void output_line(std::size_t entry, std::span<const double> values, double point_number,
                             double run_seconds) noexcept = 0;
    // A MAV alarm of channel `channel` with its moving average; `text` as logged.
    virtual void alarm(int channel, double average, std::string_view text) noexcept = 0;
    // A write to the raw data file or an output file failed; `text` as logged.
    virtual void write_error(std::string_view text) noexcept = 0;
    // The free space of free-disk-space limit number `limit`, in bytes.
    virtual void free_disk_space(std::size_t limit, double free_bytes) noexcept = 0;
};
