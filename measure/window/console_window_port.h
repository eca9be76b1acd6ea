#pragma once
// ConsoleWindowPort: WindowPort on a text console, for unattended runs.
// Controls are kept as texts; the message list goes to `out` as lines;
// message boxes print their text and take their default answer (OK, Yes).
// The status boxes can be shown as one status line (on a terminal).
//
// Worker threads' texts and hand-overs are queued; the window thread
// carries them out in process_events.

#include "measure/window/window_port.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class MeasureDlg;

class ConsoleWindowPort : public WindowPort {
public:
    explicit ConsoleWindowPort(std::FILE* out = stdout);

    // The dialog whose on_hand_over takes the queued texts.
    void attach(MeasureDlg* dialog) { dialog_ = dialog; }

    void set_text(int control, std::string_view text) override;
    void set_integer(int control, int value) override;
    std::string get_text(int control) override;
    int get_integer(int control) override;
    bool get_check(int control) override;
    void set_check(int control, bool checked) override;
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override;
    int list_count() override;
    void list_add(std::string_view line) override;
    void list_clear() override;
    void list_set_top(int index) override;
    void hand_over(int message, int level, std::string text) override;

    void select_item(int combo, int index) override;
    int selected_index(int combo) override;
    std::string item_text(int combo, int index) override;
    void set_title(std::string_view title) override;
    unsigned start_timer(int id, int period_ms) override;
    void stop_timer(int id) override;
    void add_system_menu_entry(int command, std::string_view text) override;
    void show_about_box(std::string_view build_note) override;
    void process_events(int max_ms) override;
    void end_window() override;

    // One line of the status boxes: run state, values fetched and worked up
    // (whole numbers), seconds.
    std::string status_line();
    // The status line on stderr, when stderr is a terminal: drawn over the
    // last one, and erased before any other line is printed, so a message
    // never follows it on the same line. clear_status_line erases it for good.
    void show_status_line();
    void clear_status_line();
    bool timer_running() const { return timer_period_ms_ > 0; }
    int timer_period_ms() const { return timer_period_ms_; }
    bool window_ended() const { return ended_; }
    const std::string& title() const { return title_; }

private:
    void erase_status_line();   // with output_lock_ held

    bool status_on_terminal_;
    bool status_shown_ = false;   // guarded by output_lock_

    struct HandOver {
        int message;
        int level;
        std::string text;
    };

    void print_line(std::string_view text);

    std::FILE* out_;
    MeasureDlg* dialog_ = nullptr;

    std::mutex controls_lock_;   // guards texts_ (set from every thread)
    std::map<int, std::string> texts_;

    std::mutex queue_lock_;      // guards queue_; waited on by process_events
    std::condition_variable queue_filled_;
    std::deque<HandOver> queue_;

    std::mutex output_lock_;     // guards the lines written to out_ (window and worker threads) and the status line

    // Window thread only.
    std::map<int, bool> checks_;
    std::map<int, int> selected_;
    int list_lines_ = 0;
    std::string title_;
    int timer_period_ms_ = 0;
    bool ended_ = false;
};
