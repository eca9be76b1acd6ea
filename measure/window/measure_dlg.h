#pragma once
// MeasureDlg: the main window object of Measure, the adapter between the
// window's numbered controls and the measurement core. It owns the Session
// (device, configuration, block queue, counters, run state, message log,
// workers) and the window's own fields, turns the window's events into
// Session operations and StreamRequests, and realises the Session's events
// on the controls (control_ids.h). Control numbers, texts and the field
// exchange live here and in the window realisations only.
//
// A realisation calls the on_* handlers on the window thread. The Session's
// workers report through the SessionEvents below, which only post to the
// window (WindowPort). The destructor (and on_destroy) stops a running
// stream and waits for both threads, so the workers never outlive the
// object. The WindowPort must outlive MeasureDlg.

#include "common/time_stamp.h"
#include "measure/session/session.h"
#include "measure/window/test_series.h"
#include "measure/window/window_port.h"

#include <memory>
#include <string>
#include <string_view>

class MeasureDlg : private SessionEvents {
public:
    // `driver` may be null (every device operation then fails).
    MeasureDlg(WindowPort& window, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds = 10.0);
    MeasureDlg(const MeasureDlg&) = delete;
    MeasureDlg& operator=(const MeasureDlg&) = delete;
    ~MeasureDlg() override; // shutdown()

    // --- Window events (window thread) ---
    // The opening sequence. `config_file_name` is the program's first
    // argument ("" when there is none): the configuration file. Returns true.
    bool on_open(const std::string& config_file_name);
    void on_timer(int timer_id);
    // Buttons: 1 OK, 3 Test single channel, 4 Start Stream, 5 Stop,
    // 6 Delete messages, 7 Get all channels, 57670 Help.
    void on_command(int command);
    // A confirmed selection in combo 1022, 1028, 1029 or 1033.
    void on_combo_selected(int combo);
    // The text of a threshold edit 37701..37710 changed.
    void on_threshold_changed(int control);
    // A check box with an effect of its own was ticked or unticked (the
    // reconnect box, which counts also during a stream).
    void on_check_toggled(int control);
    void on_system_command(int command);
    // The hand-over message 25101 (and 25102 with scrolling).
    void on_hand_over(int level, std::string text, bool scroll = false);
    // Every other way of ending the window: the same close guard as OK.
    void on_close_window();
    // Stops the timer; stops a stream and waits for the worker threads.
    void on_destroy();

    // --- Operations ---
    // Opens another configuration file (the window's menu or a dropped
    // file): refused with a message while a stream runs, else loaded and
    // applied as one named on the command line. True when it loaded.
    bool open_configuration(const std::string& file_name);
    void start_stream();
    void stop_measuring() { session_.stop(); }
    void get_all_channels();
    void refresh_status() { session_.refresh_status(); }
    // Close guard: refuses in run states 20, 30 and 40, else ends the window.
    // Returns true when the window may end.
    bool on_ok();
    // Stops a running stream and waits until both worker threads have ended
    // (the window's posted calls are carried out meanwhile). Safe to call twice.
    void shutdown();
    // The field exchange with the window; false when a field was refused.
    bool exchange_fields(bool to_window);
    // The exchange from the window, and the debug file name to the log.
    void exchange_fields_from_window();
    // The stream the controls describe: ticked sensors, their threshold
    // edits, the interval text, the file names and the settings.
    StreamRequest request_from_controls();
    // The threshold edits 37701..37710 read as integers.
    ChannelThresholds thresholds_from_controls();

    Session& session() { return session_; }
    const Session& session() const { return session_; }
    int get_run_state() const { return session_.get_run_state(); }

    // --- The window's own fields ---
    WindowPort& window;
    double test_duration = 0.0;
    double test_max_delay = 0.0;
    std::string debug_filename; // window copy; the log takes it after each exchange
    std::string raw_data_filename;
    std::string interval_text;
    unsigned timer_id = 0;
    TimeStamp all_channels_stamp; // UTC; taken at the first timer event
    bool all_channels_stamp_taken = false;
    TestSeriesSet test_series; // the single-channel test's readings, by channel

private:
    void apply_request_interval();
    void apply_configuration();
    bool load_and_apply_configuration(const std::string& file_name);

    // SessionEvents on the controls.
    void status_text(StatusBox box, std::string_view text) override;
    void status_code(StatusBox box, int value) override;
    void result_label(int row, std::string_view text) override;
    void result_value(int row, std::string_view text) override;
    void list_add(std::string_view line) override;
    void list_clear() override;
    void list_set_top(int index) override;
    void hand_over(int level, std::string text) override;
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override;

    Session session_; // last: its workers end before the fields above go away
};
