#pragma once
// WindowPort: every window operation MeasureDlg uses, so that the window's
// logic runs with any window toolkit or with none. The Qt dialog
// (measure/window/qt/) realises it; tests use a recording one. (The
// headless mode needs no window: it realises SessionEvents directly.)
//
// A realisation shows one MeasureDlg and calls its event handlers on the
// window thread (see measure_dlg.h: on_open, on_timer, on_command,
// on_combo_selected, on_threshold_changed, on_hand_over, on_close_window,
// on_destroy).
//
// Threads. Most calls come from the window thread. The worker threads reach
// the window only through MeasureDlg's SessionEvents, which call set_text,
// set_integer, message_box and hand_over; a realisation carries those out
// on the window thread. set_text, set_integer and hand_over must not wait
// for the window thread (post them); message_box from a worker waits for
// the answer, and the window thread keeps answering such calls while it
// waits for the workers to end (process_events).

#include "measure/acquisition/session_events.h" // BoxKind and the answers

#include <string>
#include <string_view>

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Controls by number (control_ids.h). Any thread; never waits for the window thread.
    virtual void set_text(int control, std::string_view text) = 0;
    virtual void set_integer(int control, int value) = 0;

    // Window thread only.
    virtual std::string get_text(int control) = 0;
    virtual int get_integer(int control) = 0; // the control's text read as a signed integer, 0 if none
    virtual bool get_check(int control) = 0;
    virtual void set_check(int control, bool checked) = 0;

    // Modal box; returns the answer (answer_ok, answer_yes, answer_no).
    // An empty caption means the program's own caption.
    virtual int message_box(std::string_view text, std::string_view caption, BoxKind kind) = 0;

    // The message list 1016. Window thread only.
    virtual int list_count() = 0;
    virtual void list_add(std::string_view line) = 0; // a log line without its final newline
    virtual void list_clear() = 0;
    virtual void list_set_top(int index) = 0; // index < 0 shows the first line

    // Hands a text to the window thread (message hand_over_message), which
    // then calls MeasureDlg::on_hand_over(level, text). Any thread; never waits.
    virtual void hand_over(int message, int level, std::string text) = 0;

    // Combos 1022, 1028, 1029, 1032, 1033 with their items (window_texts.h).
    virtual void select_item(int combo, int index) = 0;
    virtual int selected_index(int combo) = 0;               // -1 when none
    virtual std::string item_text(int combo, int index) = 0; // "" outside the list

    virtual void set_title(std::string_view title) = 0;

    // Periodic timer: returns non-zero on success; its events reach MeasureDlg::on_timer(id).
    virtual unsigned start_timer(int id, int period_ms) = 0;
    virtual void stop_timer(int id) = 0;

    // Adds a separator and the entry `text` with `command` to the system menu;
    // choosing it calls MeasureDlg::on_system_command(command).
    virtual void add_system_menu_entry(int command, std::string_view text) = 0;
    // The about box, modal, with its four-line build note.
    virtual void show_about_box(std::string_view build_note) = 0;

    // Carries out what worker threads have posted (texts, hand-overs, message
    // boxes) for at most `max_ms` milliseconds. Called by the window thread
    // while it waits for the worker threads to end.
    virtual void process_events(int max_ms) = 0;

    // Ends the modal window; called by the close guard when it allows the end.
    virtual void end_window() = 0;
};
