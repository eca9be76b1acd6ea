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
#include <string>
#include <string_view>

struct AnalysisContext;
class BlockQueue;
class Configuration;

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
    // A block has been worked up and counted (the counters, the channel
    // entries and the output files are as of its end); `raw_data_bytes`
    // is what the raw data file took in this stream so far.
    virtual void block_worked_up(const AnalysisContext& context, uint64_t raw_data_bytes) noexcept = 0;
    // One cycle over the filled blocks is done (also when none came).
    virtual void cycle_done() noexcept = 0;
    // Print entry number `entry` wrote its line for the row with `point_number`.
    virtual void output_line(const AnalysisContext& context, std::size_t entry, double point_number,
                             double run_seconds) noexcept = 0;
    // A MAV alarm of channel `channel` with its moving average; `text` as logged.
    virtual void alarm(int channel, double average, std::string_view text) noexcept = 0;
    // A write to the raw data file or an output file failed; `text` as logged.
    virtual void write_error(std::string_view text) noexcept = 0;
    // The free space of free-disk-space limit number `limit`, in bytes.
    virtual void free_disk_space(std::size_t limit, double free_bytes) noexcept = 0;
};
