#pragma once
// RunMonitor: the monitor library wired to the streams of a Session. It owns
// the MetricsBoard and, as asked, the MetricsServer, the MqttPublisher and
// the service manager's notifier with its watchdog feeder, and realises the
// StreamMonitor the session hands to its workers:
//   - the analysis thread puts its figures on the board once per block,
//     hands every output line and alarm to the publisher's ring and moves
//     the watchdog's progress counter; none of it waits;
//   - the measurement thread puts its device errors on the board;
//   - the front-end thread lays the board out for each stream, publishes
//     the start and stop events around the workers (so the ring keeps one
//     producer at a time), and refreshes the figures that no worker owns
//     (run state, values lost, the debug file) at each status tick.
//
//     RunMonitor monitor(options, report);
//     monitor.start(error);                    // binds, connects in the background
//     session.set_monitor(&monitor);
//     session.start(request);                  // calls stream_starting: READY
//     ... monitor.refresh(session.status(), session.log()); ...
//     session.shutdown(pump);
//     monitor.stream_ended(session.run_state().stopped_by_program());
//     monitor.stop();                          // STOPPING; safe twice

#include "measure/acquisition/message_log.h"
#include "measure/acquisition/stream_monitor.h"
#include "measure/monitor/metrics_board.h"
#include "measure/monitor/metrics_server.h"
#include "measure/monitor/mqtt_publisher.h"
#include "measure/monitor/option_values.h"
#include "measure/monitor/service_notifier.h"
#include "measure/session/session_status.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunMonitorOptions {
    std::optional<ListenAddress> metrics; // serve /metrics and /status
    std::optional<BrokerAddress> mqtt;    // publish lines and events
    std::string topic_prefix = "measure";
    bool service_manager = true; // sd_notify; does nothing without NOTIFY_SOCKET
    // Test hook: the analysis thread stands still in its cycle for
    // `stall_for` once `stall_after` has passed since its first cycle.
    std::optional<std::chrono::milliseconds> stall_after;
    std::chrono::milliseconds stall_for{0};
};

class RunMonitor final : public StreamMonitor {
public:
    // `report` gets the texts for the log (the publisher's, on its thread).
    RunMonitor(RunMonitorOptions options, std::function<void(std::string_view)> report);
    ~RunMonitor() override; // stop()
    RunMonitor(const RunMonitor&) = delete;
    RunMonitor& operator=(const RunMonitor&) = delete;

    // Starts what the options ask for; false with a text for the user when
    // the metrics address cannot be bound or the publisher not set up.
    bool start(std::string& error);
    // STOPPING to the service manager, then ends the feeder, the publisher
    // (after it sent what is queued) and the server. After the workers ended.
    void stop();

    // --- Front-end thread.
    // Run state, values lost and the debug file; at each status tick.
    void refresh(const SessionStatus& status, const MessageLog& log);
    // After the workers of a stream ended: the stop event.
    void stream_ended(bool stopped_by_program);

    MetricsBoard& board() { return board_; }
    uint16_t metrics_port() const { return server_ ? server_->port() : 0; }

    // --- StreamMonitor
    void stream_starting(const Configuration& config, const BlockQueue& queue, const std::string& raw_data_filename,
                         bool raw_data_written, const std::string& debug_filename) override;
    bool wants_output_lines() const override { return publisher_ != nullptr; }
    void device_error(int status, std::string_view text) noexcept override;
    void block_worked_up(const WorkedUpBlock& block) noexcept override;
    void cycle_done() noexcept override;
    int longest_quiet_ms() const noexcept override { return longest_quiet_ms_; }
    void output_line(std::size_t entry, std::span<const double> values, double point_number,
                     double run_seconds) noexcept override;
    void alarm(int channel, double average, std::string_view text) noexcept override;
    void write_error(std::string_view text) noexcept override;
    void free_disk_space(std::size_t limit, double free_bytes) noexcept override;

private:
    // What a print entry's lines need, made at the stream's start.
    struct EntryLine {
        std::string name;                // of the print entry
        int file_slot = -1;              // its output file on the board, or -1
        uint64_t bytes_seen = 0;         // of its bytes_written, put on the board
        std::vector<std::string> labels; // per item of values_to_file, unique
        std::vector<LineValue> values;   // label views into `labels`; values per line
    };
    std::string status_text() const;
    void stall_if_asked() noexcept;

    RunMonitorOptions options_;
    std::function<void(std::string_view)> report_;
    MetricsBoard board_;
    std::unique_ptr<MetricsServer> server_;
    std::unique_ptr<MqttPublisher> publisher_;
    ServiceNotifier notifier_;
    std::unique_ptr<WatchdogFeeder> feeder_;
    int longest_quiet_ms_ = 0; // a quarter of the watchdog's interval; set by start
    bool ready_sent_ = false;  // front-end thread
    bool stopped_ = false;

    // Laid out by stream_starting (front-end thread) before the workers
    // start, then used by the analysis thread only.
    std::vector<EntryLine> entries_;
    int raw_slot_ = -1;
    uint64_t raw_bytes_seen_ = 0;
    std::vector<int> disk_slots_;      // per free-disk-space limit
    std::vector<double> disk_minimum_; // its minimum in bytes
    std::vector<std::string> disk_paths_;
    std::string program_stop_text_; // why the analysis thread stopped the stream, if it did

    // Front-end thread only.
    int debug_slot_ = -1;
    std::string debug_name_;
    uint64_t debug_bytes_seen_ = 0;

    // The analysis thread's first cycle, for the stall hook.
    std::chrono::steady_clock::time_point first_cycle_{};
    bool stalled_ = false;
};
