#pragma once
// ControlPort: the window operations that the code below the window layer
// needs (stream start, the worker threads, the message log). WindowPort
// (measure/window/window_port.h) extends it with the rest of the window.
//
// Threads. Most calls come from the window thread. The worker threads call
// only set_text, set_integer, message_box and hand_over; a realisation
// carries those out on the window thread. set_text, set_integer and
// hand_over must not wait for the window thread (post them); message_box
// from a worker waits for the answer, and the window thread keeps answering
// such calls while it waits for the workers to end (WindowPort::process_events).

#include <string>
#include <string_view>

// What a message box offers. The realisation picks icon and buttons from it.
enum class BoxKind {
    ok,               // an OK button
    ok_error,         // an OK button and the error icon
    ok_information,   // an OK button and the information icon
    yes_no,           // Yes and No buttons
};

// Answers of a message box (the toolkit's usual numbers).
constexpr int answer_ok = 1;
constexpr int answer_yes = 6;
constexpr int answer_no = 7;

class ControlPort {
public:
    virtual ~ControlPort() = default;

    // Controls by number (control_ids.h). Any thread; never waits for the window thread.
    virtual void set_text(int control, std::string_view text) = 0;
    virtual void set_integer(int control, int value) = 0;

    // Window thread only.
    virtual std::string get_text(int control) = 0;
    virtual int get_integer(int control) = 0;   // the control's text read as a signed integer, 0 if none
    virtual bool get_check(int control) = 0;
    virtual void set_check(int control, bool checked) = 0;

    // Modal box; returns the answer (answer_ok, answer_yes, answer_no).
    // An empty caption means the program's own caption.
    virtual int message_box(std::string_view text, std::string_view caption, BoxKind kind) = 0;

    // The message list 1016. Window thread only.
    virtual int list_count() = 0;
    virtual void list_add(std::string_view line) = 0;   // a log line without its final newline
    virtual void list_clear() = 0;
    virtual void list_set_top(int index) = 0;   // index < 0 shows the first line

    // Hands a text to the window thread (message hand_over_message), which
    // then calls MeasureDlg::on_hand_over(level, text). Any thread; never waits.
    virtual void hand_over(int message, int level, std::string text) = 0;
};
