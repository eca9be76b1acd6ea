#pragma once
// ConsoleEvents: the Session's events on a text console, for unattended
// runs. The message list goes to `out` as lines; message boxes print their
// text and take their default answer (OK, Yes); the status boxes are kept
// for one status line (on a terminal). Worker threads' hand-overs are
// queued; the console's thread carries them out in process_events, which
// sleeps until one comes, the stream ends or wake() is called (also from a
// signal handler), or its time is up.

#include "measure/acquisition/session_events.h"

#include <array>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

class Session;

class ConsoleEvents : public SessionEvents {
public:
    explicit ConsoleEvents(std::FILE* out = stdout);
    ~ConsoleEvents() override;
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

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
    // The last worker ends: process_events returns, so the run's loop sees it at once.
    void stream_ended(StreamEnd why) override;

    // Carries out the queued hand-overs, waiting up to `max_ms` for the
    // first one (or the end of the stream, or a wake).
    void process_events(int max_ms);
    // Ends the wait of process_events, or makes the next one return at once.
    // Async-signal-safe (one write to an eventfd): the stop signals' handler
    // calls it through wake_fd.
    void wake() const;
    int wake_fd() const { return wake_fd_; }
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

    std::mutex queue_lock_; // guards queue_ and sleeping_
    std::deque<HandOver> queue_;
    bool sleeping_ = false; // process_events waits on wake_fd_: a hand-over wakes it
    int wake_fd_ = -1;      // eventfd: readable once woken; -1 when none could be made

    std::mutex output_lock_; // guards the lines written to out_ (console and worker threads) and the status line
};
