#pragma once
// MeasureDlg: the main window object of Measure. It owns everything a
// measurement needs, by value: the window's settings, the device, the
// configuration, the block queue, the run counters, the run state and the
// message log. It reaches the window only through WindowPort, so it runs
// with the Qt dialog, the headless console or a test's window alike.
//
// A realisation calls the on_* handlers on the window thread. The worker
// threads of a stream run MeasureDlg's actions; the destructor (and
// on_destroy) stops a running stream and waits for both threads, so the
// workers never outlive the object. The WindowPort must outlive MeasureDlg.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/stream_control.h"
#include "measure/acquisition/worker_threads.h"
#include "measure/analysis/analysis_context.h"
#include "measure/config/configuration.h"
#include "measure/window/test_series.h"
#include "measure/window/window_port.h"
#include "common/time_stamp.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

class MeasureDlg : public ThreadActions, public StreamOwner {
public:
    // `driver` may be null (every device operation then fails).
    MeasureDlg(WindowPort& window, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds = 10.0);
    MeasureDlg(const MeasureDlg&) = delete;
    MeasureDlg& operator=(const MeasureDlg&) = delete;
    ~MeasureDlg() override;   // shutdown()

    // --- Window events (window thread) ---
    // The opening sequence. `config_file_name` is the program's first
    // argument ("" when there is none): the configuration file. Returns true.
    bool on_open(const std::string& config_file_name);
    void on_timer(int timer_id);
    // Buttons: 1 OK, 4 Start Stream, 5 Stop, 6 Delete messages, 7 Get all channels.
    void on_command(int command);
    // A confirmed selection in combo 1022, 1028, 1029 or 1033.
    void on_combo_selected(int combo);
    // The text of a threshold edit 37701..37710 changed.
    void on_threshold_changed(int control);
    void on_system_command(int command);
    // The hand-over message 25101 (and 25102 with scrolling).
    void on_hand_over(int level, std::string text, bool scroll = false);
    // Every other way of ending the window: the same close guard as OK.
    void on_close_window();
    // Stops the timer; stops a stream and waits for the worker threads.
    void on_destroy();

    // --- Operations ---
    void start_stream();
    void stop_measuring();
    void get_all_channels();
    void refresh_status() override;
    // Close guard: refuses in run states 20, 30 and 40, else ends the window.
    // Returns true when the window may end.
    bool on_ok();
    // Stops a running stream and waits until both worker threads have ended
    // (the window's posted calls are carried out meanwhile). Safe to call twice.
    void shutdown();
    bool workers_running() const { return workers_.running() > 0; }

    int get_run_state() const { return run_state.get_run_state(); }
    int set_run_state(int value) { return run_state.set_run_state(value); }
    void log_message(std::string_view text, int level, int targets, bool scroll = false) {
        log.log_message(text, level, targets, scroll);
    }
    void clear_counters() { counters.clear_counters(); }
    // The field exchange with the window; false when a field was refused.
    bool exchange_fields(bool to_window);
    std::string read_all_channels();
    void read_jump_thresholds() { stream_.read_jump_thresholds(); }

    // True when the last stop came from the user (Stop pressed), false when
    // the program stopped the measurement itself.
    bool stopped_by_user() const { return stopped_by_user_; }

    // --- ThreadActions and StreamOwner ---
    void run_thread_action(int action) override;
    void exchange_fields_from_window() override;
    void prepare_entries(const StreamParameters& stream_parameters) override;
    void before_workers_start() override;

    // --- Fields ---
    WindowPort& window;
    double test_duration = 0.0;
    double test_max_delay = 0.0;
    std::string debug_filename;        // window copy; the log takes it after each exchange
    std::string raw_data_filename;
    std::string interval_text;
    DrDaqDevice device;
    Configuration config;
    BlockQueue block_queue;
    RunCounters counters;
    std::atomic<int> raw_data_mode{raw_data_none};
    std::atomic<int> request_interval_ms{100};
    RunState run_state;
    MessageLog log;                    // debug levels, debug file, log_lock
    unsigned timer_id = 0;
    TimeStamp all_channels_stamp;      // UTC; taken at the first timer event
    bool all_channels_stamp_taken = false;
    TestSeriesSet test_series;         // the single-channel test's readings, by channel
    PlotFeed plot_feed;                // the analysis thread feeds the window's live plot
    // Doubtful lines of the loaded configuration file, each logged at the
    // start of every stream (level 1), so the list and the debug file show them.
    std::vector<std::string> config_warning_lines;

private:
    void apply_request_interval();
    void apply_configuration();

    AnalysisSettings analysis_settings_;   // snapshot for the analysis thread
    AnalysisMemory analysis_memory_;       // lives as long as the program
    bool stopped_by_user_ = false;
    WorkerThreads workers_;
    StreamControl stream_;
};
