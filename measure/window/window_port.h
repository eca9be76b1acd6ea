#pragma once
// WindowPort: every window operation the logic of Measure uses, so that the
// logic runs with any window toolkit or with none. The Qt dialog
// (measure/window/qt/) and the headless console (console_window_port.h)
// realise it; tests use a recording one.
//
// A realisation shows one MeasureDlg and calls its event handlers on the
// window thread (see measure_dlg.h: on_open, on_timer, on_command,
// on_combo_selected, on_threshold_changed, on_hand_over, on_close_window,
// on_destroy). Threads: see ControlPort.

#include "measure/acquisition/control_port.h"

#include <string>
#include <string_view>

class WindowPort : public ControlPort {
public:
    // Combos 1022, 1028, 1029, 1032, 1033 with their items (window_texts.h).
    virtual void select_item(int combo, int index) = 0;
    virtual int selected_index(int combo) = 0;              // -1 when none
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
