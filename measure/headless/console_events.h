#pragma once
// ConsoleEvents: the Session's events on a text console, for unattended
// runs. The message list goes to `out` as lines; message boxes print their
// text and take their default answer (OK, Yes); the status boxes are kept
// for one status line (on a terminal). Worker threads' hand-overs are
// queued; the console's thread carries them out in process_events.

#include "measure/acquisition/session_events.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

class Session;

class ConsoleEvents : public SessionEvents {
public:
    explicit ConsoleEvents(std::FILE* out = stdout);

    // The session whose receive_hand_over takes the queued texts.
    void attach(Session* session) { session_ = session; }

    void status_text(StatusBox box, std::string_view text) override;
    void status_code(StatusBox box, int value) override;
    void result_label(int row, std::string_view text) override;
    void result_value(int row, std::string_view text) override;
    void list_add(std::string_view line) override;
    void list_clear() override {}
    void list_set_top(int index) override { (void)index; }
    void hand_over(int level, std::string text) override;
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override;

    // Carries out the queued hand-overs, waiting up to `max_ms` for the first one.
    void process_events(int max_ms);
    // One line of the status boxes: run state, values fetched and worked up
    // (whole numbers), seconds.
    std::string status_line();
    // The status line on stderr, when stderr is a terminal: drawn over the
    // last one, and erased before any other line is printed, so a message
    // never follows it on the same line. clear_status_line erases it for good.
    void show_status_line();
    void clear_status_line();

private:
    struct HandOver {
        int level;
        std::string text;
    };

    void print_line(std::string_view text);
    std::string box_text(StatusBox box);
    void erase_status_line(); // with output_lock_ held

    bool status_on_terminal_;
    bool status_shown_ = false; // guarded by output_lock_

    std::FILE* out_;
    Session* session_ = nullptr;

    std::mutex status_lock_; // guards status_ (set from every thread)
    std::array<std::string, 9> status_;

    std::mutex queue_lock_; // guards queue_; waited on by process_events
    std::condition_variable queue_filled_;
    std::deque<HandOver> queue_;

    std::mutex output_lock_; // guards the lines written to out_ (console and worker threads) and the status line
};
