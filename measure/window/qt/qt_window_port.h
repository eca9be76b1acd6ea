#pragma once
// QtWindowPort: WindowPort realised on MeasureWindow. It maps control
// numbers onto the window's widgets, forwards the window's signals to
// MeasureDlg's handlers, runs the timers, and carries the calls of worker
// threads over to the window thread: set_text, set_integer and hand_over
// are posted and never wait; a worker's message_box waits while the window
// thread shows the box (also while it waits in process_events for the
// workers to end). A hand-over is always a queued call, also from the
// window thread itself.
//
// Tests can answer the message boxes, the about box and the file dialog
// themselves (set_box_answerer, set_about_answerer, set_file_chooser); the
// answerer runs on the window thread in place of the modal box.

#include "measure/window/window_port.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class AboutBox;
class MeasureDlg;
class MeasureWindow;
class QTimer;
class WindowThreadCalls;

struct BoxRequest {
    std::string text;
    std::string caption; // as asked; "" means the program's caption
    BoxKind kind = BoxKind::ok;
};
using BoxAnswerer = std::function<int(const BoxRequest&)>;
using AboutAnswerer = std::function<void(AboutBox&)>;
// Asks the user for a configuration file; "" when the user cancelled.
using FileChooser = std::function<QString()>;

class QtWindowPort : public WindowPort {
public:
    // The calling thread becomes the window thread.
    explicit QtWindowPort(MeasureWindow& window);
    ~QtWindowPort() override;
    QtWindowPort(const QtWindowPort&) = delete;
    QtWindowPort& operator=(const QtWindowPort&) = delete;

    // Events go to `dlg` from now on. Null detaches: later events and
    // posted hand-overs are dropped. Window thread only.
    void attach(MeasureDlg* dlg);
    void set_box_answerer(BoxAnswerer answerer) { box_answerer_ = std::move(answerer); }
    void set_about_answerer(AboutAnswerer answerer) { about_answerer_ = std::move(answerer); }
    // Replaces the file dialog of "Open configuration..." (tests).
    void set_file_chooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }
    MeasureWindow& window() { return window_; }

    // Controls, boxes, list and hand-over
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

    // WindowPort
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

    // The help button's text: there is no help file.

private:
    // `bytes` is the text as set when it is not UTF-8 (else empty).
    void apply_text(int control, const QString& text, std::string bytes = {});
    int show_box(const BoxRequest& request);
    void on_command(int command);
    void on_timer(int id);
    void open_configuration(const QString& path);
    QString choose_configuration_file();

    MeasureWindow& window_;
    WindowThreadCalls* calls_ = nullptr; // owned; lives on the window thread
    MeasureDlg* dlg_ = nullptr;          // window thread only
    std::map<int, QTimer*> timers_;      // window thread only
    // Texts set that are not UTF-8 (a configuration in a single-byte code
    // page, shown as Latin-1): get_text gives back these bytes as long as
    // the control still shows them. Window thread only.
    struct SetBytes {
        QString shown;
        std::string bytes;
    };
    std::map<int, SetBytes> set_bytes_;
    BoxAnswerer box_answerer_;
    AboutAnswerer about_answerer_;
    FileChooser file_chooser_;
    // The message list shows each new line while the user has not scrolled
    // up from its end. Window thread only.
    bool list_following_ = true;
    bool list_scrolling_ = false; // the port itself is scrolling the list
};
