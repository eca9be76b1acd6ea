#include "measure/window/qt/qt_window_port.h"

#include "common/contract.h"
#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/qt/about_box.h"
#include "measure/window/qt/build_note.h"
#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/measure_window.h"
#include "measure/window/qt/qt_text.h"
#include "measure/window/qt/window_thread_calls.h"
#include "measure/window/window_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

#include <utility>

QtWindowPort::QtWindowPort(MeasureWindow& window) : window_(window), calls_(new WindowThreadCalls()) {
    QObject::connect(&window_, &MeasureWindow::command, calls_, [this](int command) { on_command(command); });
    QObject::connect(&window_, &MeasureWindow::combo_selected, calls_, [this](int combo) {
        if (dlg_ != nullptr) dlg_->on_combo_selected(combo);
    });
    QObject::connect(&window_, &MeasureWindow::threshold_changed, calls_, [this](int control) {
        if (dlg_ != nullptr) dlg_->on_threshold_changed(control);
    });
    QObject::connect(&window_, &MeasureWindow::check_toggled, calls_, [this](int control) {
        if (dlg_ != nullptr) dlg_->on_check_toggled(control);
    });
    QObject::connect(&window_, &MeasureWindow::system_command, calls_, [this](int command) {
        if (dlg_ != nullptr) dlg_->on_system_command(command);
    });
    // The list follows new lines while the user is at its end; a scroll of
    // the user's away from the end holds it, a scroll back to the end lets
    // it follow again. Our own scrolling does not count as the user's.
    QScrollBar* bar = window_.message_list()->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, calls_, [this, bar](int value) {
        if (!list_scrolling_) list_following_ = value >= bar->maximum();
    });
    QObject::connect(&window_, &MeasureWindow::open_configuration_requested, calls_, [this] {
        if (dlg_ == nullptr) return;
        const QString path = choose_configuration_file();
        if (!path.isEmpty()) open_configuration(path);
    });
    QObject::connect(&window_, &MeasureWindow::configuration_dropped, calls_,
                     [this](const QString& path) { open_configuration(path); });
    QObject::connect(&window_, &MeasureWindow::close_requested, calls_, [this] {
        if (dlg_ != nullptr) {
            dlg_->on_close_window();
        } else {
            end_window();
        }
    });
}

QtWindowPort::~QtWindowPort() {
    // The timers have no parent and belong to this port. They go before calls_, the context their
    // timeouts run in.
    for (auto& [id, timer] : timers_)
        delete timer;
    delete calls_; // drops the calls still queued and wakes any waiter
}

void QtWindowPort::attach(MeasureDlg* dlg) {
    MEASURE_CHECK(calls_->on_window_thread(), "the window's controls are touched on the window thread only");
    dlg_ = dlg;
    // The live plot draws fine spans from the rows themselves.
    if (dlg_ != nullptr) dlg_->session().plot_feed().ask_for_samples();
}

void QtWindowPort::on_command(int command) {
    if (dlg_ == nullptr) return;
    dlg_->on_command(command);
}

void QtWindowPort::on_timer(int id) {
    if (dlg_ == nullptr) return;
    dlg_->on_timer(id);
    // The plot takes its new data after the dialog has handled the same tick, so it follows the
    // pace of the status timer.
    if (id == status_timer_id) window_.plot().take_buckets(dlg_->session().plot_feed());
}

QString QtWindowPort::choose_configuration_file() {
    // A chooser that has been set replaces the file dialog. An empty path, as after a cancel,
    // means that nothing is opened.
    if (file_chooser_) return file_chooser_();
    return QFileDialog::getOpenFileName(&window_, QStringLiteral("Open configuration"), QDir::currentPath(),
                                        QStringLiteral("Configurations (*.cfg *.txt);;All files (*)"));
}

// The file's name as the command line would give it: in the file system's encoding.
void QtWindowPort::open_configuration(const QString& path) {
    if (dlg_ != nullptr) dlg_->open_configuration(QFile::encodeName(path).toStdString());
}

// --- Controls ---

void QtWindowPort::apply_text(int control, const QString& text, std::string bytes) {
    if (bytes.empty()) {
        set_bytes_.erase(control);
    } else {
        set_bytes_[control] = SetBytes{text, std::move(bytes)};
    }
    QWidget* widget = window_.control(control);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(text);
        // setText() leaves the cursor at the end, which would show only the tail of a long text.
        line->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setEditText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    }
}

void QtWindowPort::set_text(int control, std::string_view text) {
    QString converted = to_qstring(text);
    // Keeps the original only when the round trip changes it. A lone byte B5 is shown as "µ",
    // which is C2 B5 in UTF-8, so B5 is kept; plain ASCII returns unchanged and needs no copy.
    std::string bytes = to_bytes(converted) == text ? std::string() : std::string(text);
    if (calls_->on_window_thread()) {
        apply_text(control, converted, std::move(bytes));
    } else {
        // Everything is captured by value, because the caller's text may be gone by the time the
        // window thread runs this.
        calls_->post([this, control, converted, moved = std::move(bytes)]() mutable {
            apply_text(control, converted, std::move(moved));
        });
    }
}

void QtWindowPort::set_integer(int control, int value) {
    const QString text = QString::number(value);
    if (calls_->on_window_thread()) {
        apply_text(control, text);
    } else {
        calls_->post([this, control, text] { apply_text(control, text); });
    }
}

std::string QtWindowPort::get_text(int control) {
    MEASURE_CHECK(calls_->on_window_thread(), "the window's controls are touched on the window thread only");
    QWidget* widget = window_.control(control);
    QString shown;
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        shown = line->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        shown = label->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        shown = combo->currentText();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        shown = button->text();
    }
    const auto kept = set_bytes_.find(control);
    if (kept != set_bytes_.end() && kept->second.shown == shown) return kept->second.bytes;
    return to_bytes(shown);
}

int QtWindowPort::get_integer(int control) {
    // Shares the rules of leading_integer(): "12 ms" gives 12, and an empty or unknown control
    // gives 0.
    return leading_integer(to_qstring(get_text(control)));
}

bool QtWindowPort::get_check(int control) {
    MEASURE_CHECK(calls_->on_window_thread(), "the window's controls are touched on the window thread only");
    QCheckBox* box = window_.check_box(control);
    return box != nullptr && box->isChecked();
}

void QtWindowPort::set_check(int control, bool checked) {
    MEASURE_CHECK(calls_->on_window_thread(), "the window's controls are touched on the window thread only");
    if (QCheckBox* box = window_.check_box(control)) box->setChecked(checked);
}

// --- Message boxes ---

int QtWindowPort::show_box(const BoxRequest& request) {
    // An answerer that has been set replies in place of the box, and nothing is shown.
    if (box_answerer_) return box_answerer_(request);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (request.kind) {
    case BoxKind::ok:
        break;
    case BoxKind::ok_error:
        icon = QMessageBox::Critical;
        break;
    case BoxKind::ok_information:
        icon = QMessageBox::Information;
        break;
    case BoxKind::yes_no:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    const QString caption = to_qstring(request.caption.empty() ? std::string(window_text::caption) : request.caption);
    QMessageBox box(icon, caption, box_text(request.text), buttons, &window_);
    box.setObjectName(QStringLiteral("message_box"));
    box.setTextFormat(Qt::PlainText); // error texts quote file names and configuration text
    box.setWindowModality(Qt::ApplicationModal);
    const int pressed = box.exec();
    // Closing a Yes/No box with Escape counts as No, since that is its only refusing button.
    // Everything else is reported as ok.
    if (pressed == QMessageBox::Yes) return answer_yes;
    if (pressed == QMessageBox::No) return answer_no;
    return answer_ok;
}

int QtWindowPort::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    BoxRequest request{std::string(text), std::string(caption), kind};
    if (calls_->on_window_thread()) return show_box(request);
    // A worker waits until the window thread has shown the box and got the answer.
    int answer = kind == BoxKind::yes_no ? answer_no : answer_ok;
    // Capturing by reference works here because this call does not return before the box has been
    // answered or the wait has been ended.
    calls_->run_and_wait([this, &request, &answer] { answer = show_box(request); });
    return answer;
}

// --- Message list ---

int QtWindowPort::list_count() {
    return window_.message_list()->count();
}

void QtWindowPort::list_add(std::string_view line) {
    MEASURE_CHECK(calls_->on_window_thread(), "the window's controls are touched on the window thread only");
    QListWidget* list = window_.message_list();
    list->addItem(to_qstring(line));
    if (list_following_) {
        list_scrolling_ = true;
        list->scrollToBottom();
        list_scrolling_ = false;
    }
}

void QtWindowPort::list_clear() {
    window_.message_list()->clear();
    // An empty list has no place to keep, so following starts again even if the user had scrolled
    // up.
    list_following_ = true;
}

// A request to show a line at the top is carried out only while the list
// follows: a user who has scrolled up to read keeps the place.
void QtWindowPort::list_set_top(int index) {
    QListWidget* list = window_.message_list();
    // An index past the last line is ignored; a negative one goes to the very top.
    if (!list_following_ || index >= list->count()) return;
    list_scrolling_ = true;
    if (index < 0) {
        list->scrollToTop();
    } else {
        list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
    }
    list_scrolling_ = false;
}

// Passes a message to the dialog on the window thread. The text is moved all the way and not
// copied, which is why the lambda is mutable.
void QtWindowPort::hand_over(int message, int level, std::string text) {
    calls_->post([this, message, level, moved = std::move(text)]() mutable {
        // The dialog is tested when the call runs and not when it is posted, because it may have
        // been detached in between.
        if (dlg_ != nullptr) dlg_->on_hand_over(level, std::move(moved), message == hand_over_scroll_message);
    });
}

// --- Combos, title, timers, menu, boxes ---

void QtWindowPort::select_item(int combo, int index) {
    // An index outside the list clears the selection. No combo_selected signal follows, as that
    // one reports the user's choices only.
    if (QComboBox* box = window_.combo(combo)) box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

int QtWindowPort::selected_index(int combo) {
    QComboBox* box = window_.combo(combo);
    return box == nullptr ? -1 : box->currentIndex();
}

std::string QtWindowPort::item_text(int combo, int index) {
    QComboBox* box = window_.combo(combo);
    if (box == nullptr || index < 0 || index >= box->count()) return {};
    return to_bytes(box->itemText(index));
}

void QtWindowPort::set_title(std::string_view title) {
    window_.setWindowTitle(to_qstring(title));
}

unsigned QtWindowPort::start_timer(int id, int period_ms) {
    // Looking up a new id inserts a null pointer, which is filled just below. A known id reuses
    // its timer, so the timeout is connected once and start() only restarts it with the new
    // period.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, calls_, [this, id] { on_timer(id); });
    }
    timer->start(period_ms);
    // The result is never 0: id 0 gives 1, and other ids give themselves.
    return id != 0 ? static_cast<unsigned>(id) : 1u;
}

void QtWindowPort::stop_timer(int id) {
    const auto found = timers_.find(id);
    // The timer is stopped but kept, ready for the next start_timer() with this id.
    if (found != timers_.end() && found->second != nullptr) found->second->stop();
}

void QtWindowPort::add_system_menu_entry(int command, std::string_view text) {
    window_.add_system_menu_entry(command, to_qstring(text));
}

void QtWindowPort::show_about_box(std::string_view build_note) {
    AboutBox box(qt_build_note(build_note), &window_);
    // An answerer gets the finished box in place of the modal exec().
    if (about_answerer_) {
        about_answerer_(box);
    } else {
        box.exec();
    }
}

void QtWindowPort::process_events(int max_ms) {
    // Runs the calls that are already waiting, then Qt's events, and last any call that arrives
    // during the wait. A call posted while the events run is therefore handled in the same round.
    calls_->run_queued();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Qt's processEvents returns at once when nothing is pending; the
    // window thread sleeps here until a worker posts, so waiting for the
    // workers at the window's end does not spin.
    if (calls_->wait_for_call(max_ms)) calls_->run_queued();
}

void QtWindowPort::end_window() {
    // Sets the window's ended_ flag and finishes the dialog, which lets exec() in run_qt_window()
    // return.
    window_.end_window();
}
