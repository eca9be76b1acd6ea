#pragma once
// Session: the measurement core of Measure, without any toolkit. It owns
// everything a measurement needs, by value: the device, the configuration,
// the block queue, the run counters, the run state, the message log and the
// worker threads. A front end (the window's MeasureDlg, the headless
// console, a test) creates one Session with its SessionEvents, calls its
// operations on one thread (the front-end thread) and hears back only
// through those events.
//
//     MyEvents events;                          // realises SessionEvents
//     Session session(events, driver);
//     session.open_device();
//     session.load_configuration(file, error_text);
//     StreamRequest request = session.configured_request();
//     request.channels[1] = true;               // ... whatever the front end offers
//     session.start(request);                   // true when the stream runs
//     ... session.refresh_status(); session.status(); ...
//     session.stop();                           // safe twice
//     session.shutdown(pump);                   // waits for the workers
//
// Threads: every operation is for the front-end thread unless it says
// otherwise. The workers read the live settings (debug levels, request
// interval, jump thresholds) at each use; the front end may change them at
// any time. The destructor stops a running stream and waits for the workers.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/session_events.h"
#include "measure/acquisition/unit_recovery.h"
#include "measure/acquisition/worker_threads.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/channel_snapshot.h"
#include "measure/analysis/part_keeper.h"
#include "measure/analysis/plot_feed.h"
#include "measure/analysis/stream_parts.h"
#include "measure/config/configuration.h"
#include "measure/session/session_status.h"
#include "measure/session/stream_request.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The texts that say the simulated unit is in use (list, debug file, status).
extern const char* const program_started_simulated_text;
extern const char* const streaming_simulated_text;
extern const char* const simulated_status_prefix;
// The run state text after the program stopped the measurement itself.
extern const char* const stopped_by_program_text;

class Session {
public:
    // `driver` may be null (every device operation then fails). The calling
    // thread becomes the front-end thread.
    Session(SessionEvents& events, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds = 10.0);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session(); // shutdown()

    // Makes the calling thread the front-end thread (the list's owner).
    void attach_front_end_thread();

    // --- Before a stream ---
    // "Program started", the front end's first message; on the simulated
    // unit it says so, since nothing else in the list would.
    void log_program_started();
    // True when the values come from the simulated unit, not from a DrDAQ.
    bool simulated_unit() const { return device_.simulated(); }
    // Opens the unit; run state 10 when it opened. Returns the device's result.
    int open_device();
    // Loads the configuration file; non-zero with the reason in `error_text`.
    // The file's doubtful lines are kept and logged at the start of every
    // stream (level 1), so the list and the debug file show them.
    int load_configuration(const std::string& file_name, std::string& error_text);
    const std::vector<std::string>& config_warning_lines() const { return config_warning_lines_; }
    // Forgets the loaded configuration: its defaults, as before any file,
    // and no doubtful lines. Refused (false) while the workers of a stream
    // run, as they read the configuration.
    bool reset_configuration();
    // The request the configuration describes: its measured channels with
    // their jump thresholds (as whole numbers, like the window shows them),
    // its interval, its file names (or the program's defaults), and the
    // current debug levels, raw data mode and request interval.
    StreamRequest configured_request() const;

    // --- A stream ---
    // Refuses (with its message box) while the workers of an earlier stream
    // still run; true when it refused.
    bool refuse_start_while_running();
    // Logs "<what> changed from <old> to <new><note>" when a stream runs and the value changed.
    void log_setting_change(const std::string& what, const std::string& old_value, const std::string& new_value,
                            const char* note = "");
    // Starts a stream: takes the request's settings, configures the queue,
    // lets the device stream, prepares the entries and starts both workers.
    // True when the stream runs; a refusal or a failed device start says why
    // in a message box or the log and leaves the run state as it was.
    bool start(const StreamRequest& request);
    // Stores run state 90 and logs "Measurement stopped"; the workers end by
    // themselves. Safe to call twice (the second call logs again).
    void stop();
    // Stops a running stream and waits until both workers have ended,
    // calling `while_waiting` (about every 10 ms) meanwhile, so that the
    // front end can carry out what the workers posted. Safe to call twice.
    void shutdown(const std::function<void()>& while_waiting = {});
    bool workers_running() const { return workers_.running() > 0; }
    // True when the last stop came from stop(), false when the program
    // stopped the measurement itself or nothing stopped yet.
    bool stopped_by_user() const { return stopped_by_user_; }
    // True when the last start got as far as the unit and the unit's start
    // failed (its text is then the device's last message).
    bool device_start_failed() const { return device_start_failed_; }

    // --- Single readings ---
    // One reading of channel 1..10; 0 on success.
    int read_single(int channel, int16_t& value) { return device_.get_single_value(channel, value); }
    // "%u: %i   | " (or "%u: ERROR   | ") for the channels 1..10.
    std::string read_all_channels();

    // --- Status ---
    // The status area through the events (device, run state, counters).
    void refresh_status();
    // Any thread.
    SessionStatus status() const;

    // --- Live settings (take effect at the workers' next use) ---
    // A change while a stream runs is logged at level 1 with the old and the
    // new value (debug file and message list), so that what a stream reports
    // can be traced to the settings in force.
    void set_debug_level_file(int level);
    void set_debug_level_screen(int level);
    void set_debug_filename(const std::string& file_name) { log_.set_debug_filename(file_name); }
    // Taken by the next start.
    void set_raw_data_mode(int mode);
    int raw_data_mode() const { return raw_data_mode_.load(); }
    void set_request_interval_ms(int milliseconds);
    int request_interval_ms() const { return request_interval_ms_.load(); }
    // The thresholds of the stream channels (by channel number), at once.
    void set_jump_thresholds(const ChannelThresholds& thresholds);
    // "Reconnect an unplugged unit": a stream starts with its request's
    // choice, and a change during the stream counts the next time fetches
    // have failed for the fetch timeout.
    void set_reconnect(bool reconnect);
    bool reconnect() const { return reconnect_.load(std::memory_order_relaxed); }

    // --- The message log ---
    void log_message(std::string_view text, int level, int targets, bool scroll = false) {
        log_.log_message(text, level, targets, scroll);
    }
    // The front end's side of SessionEvents::hand_over.
    void receive_hand_over(int level, std::string text, bool scroll = false) {
        log_.receive_hand_over(level, std::move(text), scroll);
    }
    void clear_list() { log_.clear_list(); }

    // --- Parts, for front ends and tests that need more ---
    int get_run_state() const { return run_state_.get_run_state(); }
    int set_run_state(int value) { return run_state_.set_run_state(value); }
    void clear_counters() { counters_.clear_counters(); }
    DrDaqDevice& device() { return device_; }
    const DrDaqDevice& device() const { return device_; }
    // Read only: load_configuration and reset_configuration change it.
    const Configuration& configuration() const { return config_; }
    MessageLog& log() { return log_; }
    RunState& run_state() { return run_state_; }
    const RunState& run_state() const { return run_state_; }
    const RunCounters& counters() const { return counters_; }
    BlockQueue& block_queue() { return block_queue_; }
    PlotFeed& plot_feed() { return plot_feed_; }
    // The stream channels' counters, value and MAV at the last block's end. Any thread.
    ChannelStates channel_states() const { return channel_snapshot_.read(); }
    // Who watches the streams from outside, or null; set while no worker
    // runs. The monitor must outlive every stream started after.
    void set_monitor(StreamMonitor* monitor) { monitor_ = monitor; }
    // The calendar clock of the moves aside by time and the ages of parts;
    // set while no worker runs. Must outlive every stream started after.
    void set_wall_clock(const WallClock& clock) { wall_clock_ = &clock; }
    // Compresses and deletes finished parts; its figures are the metrics'.
    PartKeeper& part_keeper() { return part_keeper_; }
    // Test hook: the next worker start fails as if the system refused it.
    void fail_next_thread_start_for_test() { workers_.fail_next_start_for_test(); }

private:
    void run_thread_action(int action);
    void on_workers_ended();
    // Appends the stream's record to the description file beside the raw
    // data file and keeps it for the analysis thread (front-end thread, at start).
    void describe_stream(const StreamRequest& request, const StreamParameters& stream, uint32_t block_asked_us);

    SessionEvents& events_;
    DrDaqDevice device_;
    Configuration config_;
    std::vector<std::string> config_warning_lines_; // of the loaded file, "<file>: line <n>: warning: ..."
    BlockQueue block_queue_;
    RunCounters counters_;
    std::atomic<int> raw_data_mode_{raw_data_none};
    std::atomic<int> request_interval_ms_{100};
    RunState run_state_;
    MessageLog log_;
    PlotFeed plot_feed_;                     // the analysis thread feeds a live plot
    ChannelSnapshot channel_snapshot_;       // the stream channels' state, per block
    AnalysisSettings analysis_settings_;     // taken at start for the analysis thread
    UnitRecoverySettings recovery_settings_; // taken at start for the measurement thread
    std::atomic<bool> reconnect_{false};     // read by the measurement thread's recovery
    StreamStart stream_start_;               // the unit's start, for a restart after a gap
    AnalysisMemory analysis_memory_;         // lives as long as the program
    StreamState starting_state_;             // made at start, taken over by the analysis thread
    bool stopped_by_user_ = false;
    bool device_start_failed_ = false;
    StreamMonitor* monitor_ = nullptr; // handed to both workers of a stream
    const WallClock* wall_clock_ = &system_wall_clock();
    StreamParts stream_parts_;            // laid out at start for the analysis thread
    PartKeeper part_keeper_{log_};        // ends (finishing its parts) before the log goes
    std::atomic<bool> parts_kept_{false}; // a stream had compression or a budget of parts
    // The channels of the last stream, for status() on any thread.
    std::atomic<int> stream_channel_count_{0};
    std::array<std::atomic<int32_t>, max_stream_channels> stream_channels_{};
    WorkerThreads workers_; // last: joined before the rest goes away
};
