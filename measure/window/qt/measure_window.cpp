#include "measure/window/qt/measure_window.h"

#include "measure/window/control_ids.h"
#include "measure/window/qt/dialog_layout.h"
#include "measure/window/qt/dialog_units.h"
#include "measure/window/qt/in_window_combo_box.h"
#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/qt_text.h"
#include "measure/window/window_texts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QUrl>

#include <utility>
#include <vector>

// Registers the icon resources of this static library (outside any namespace).
static void init_measure_resources() {
    // The linker can leave the resource object out of a static library when nothing refers to it;
    // this call is that reference.
    Q_INIT_RESOURCE(measure);
}

namespace {

// Appends in array order, so in a combo that starts empty an item's index equals its index in the
// array. Callers that select by number rely on this.
template <std::size_t N>
void fill_items(QComboBox* combo, const std::array<const char*, N>& items) {
    for (const char* item : items)
        combo->addItem(to_qstring(item));
}

// True for the ten ids that follow jump_threshold; jump_threshold itself is not one of them.
// make_control() uses this to decide which edits get the typing delay.
bool is_threshold_edit(int id) {
    return id > control_id::jump_threshold && id <= control_id::jump_threshold + 10;
}

} // namespace

QIcon MeasureWindow::program_icon() {
    // The ":/" paths below can be found only after the resources are registered.
    init_measure_resources();
    QIcon icon(QStringLiteral(":/measure/icons/measure.svg"));
    icon.addFile(QStringLiteral(":/measure/icons/measure_48.png"), QSize(48, 48));
    return icon;
}

MeasureWindow::MeasureWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MeasureWindow"));
    setWindowTitle(to_qstring(window_text::caption));
    setWindowIcon(program_icon());
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    system_menu_ = new QMenu(this);
    QAction* open_entry = system_menu_->addAction(QStringLiteral("Open &configuration..."));
    open_entry->setObjectName(QStringLiteral("open_configuration"));
    connect(open_entry, &QAction::triggered, this, &MeasureWindow::open_configuration_requested);
    setAcceptDrops(true);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("layout102"));
    build_controls();
    plot_ = new LivePlot(this);
    plot_->setObjectName(QStringLiteral("live_plot"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, DialogUnits(font()).x(7), DialogUnits(font()).y(7));
    layout->addWidget(panel_);
    layout->addWidget(plot_, 1);
}

// Nothing is deleted by hand: the panel, its controls, the plot and the menu belong to the dialog
// through Qt's parent chain.
MeasureWindow::~MeasureWindow() = default;

// The message list takes the height the panel has beyond the layout's; the
// row of buttons below it moves down by as much.
void MeasureWindow::lay_out_panel() {
    const int extra = std::max(0, panel_->height() - layout_height_);
    for (const auto& [widget, place] : growing_) {
        if (widget == message_list()) {
            widget->setGeometry(place.adjusted(0, 0, 0, extra));
        } else {
            widget->setGeometry(place.translated(0, extra));
        }
    }
}

bool MeasureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) lay_out_panel();
    return QDialog::eventFilter(watched, event);
}

// Pixels the fixed text of a control needs across, 0 when it has none.
static int text_room(const ControlSpec& spec, QWidget* widget) {
    const QFontMetrics metrics(widget->font());
    QString text = to_qstring(spec.text);
    switch (spec.kind) {
    case ControlKind::label:
    case ControlKind::label_right:
        return metrics.horizontalAdvance(text) + 2;
    case ControlKind::check:
        // The size hint counts the tick box and its gap as well as the text.
        return widget->sizeHint().width();
    case ControlKind::button:
    case ControlKind::default_button:
        // The "&" marks the shortcut letter and is not drawn, so "Start &Stream" is measured as
        // "Start Stream".
        text.remove(QChar('&'));
        return metrics.horizontalAdvance(text) + metrics.averageCharWidth() * 2;
    default:
        return 0;
    }
}

void MeasureWindow::build_controls() {
    DialogUnits units(font());
    std::vector<std::pair<const ControlSpec*, QWidget*>> made;
    for (const ControlSpec& spec : main_window_layout()) {
        QWidget* widget = make_control(spec.id, static_cast<int>(spec.kind), to_qstring(spec.text));
        made.emplace_back(&spec, widget);
        units.widen_to_fit(spec.width, text_room(spec, widget));
    }
    // The panel is as wide as the layout and at least as high; the room a
    // taller window gives goes to the message list (see lay_out_panel).
    panel_->setFixedWidth(units.x(main_layout_width));
    panel_->setMinimumHeight(units.y(main_layout_height));
    panel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    layout_height_ = units.y(main_layout_height);
    panel_->installEventFilter(this);
    QGroupBox* group = nullptr;
    for (const auto& [spec_pointer, widget] : made) {
        const ControlSpec& spec = *spec_pointer;
        QRect place = units.rect(spec.x, spec.y, spec.width, spec.height);
        if (spec.kind == ControlKind::combo || spec.kind == ControlKind::combo_sorted) {
            // The layout's height includes the dropped-down list.
            auto* box = static_cast<QComboBox*>(widget);
            place.setHeight(units.y(12));
            box->setMaxVisibleItems(std::max(4, (units.y(spec.height) - place.height()) / box->fontMetrics().height()));
        }
        widget->setGeometry(place);
        if (spec.id == control_id::message_list || spec.y >= bottom_row_y) growing_.emplace_back(widget, place);
        if (spec.kind == ControlKind::group) group = static_cast<QGroupBox*>(widget);
        if (spec.id != 0) {
            widget->setObjectName(QStringLiteral("control_%1").arg(spec.id));
            controls_[spec.id] = widget;
        }
    }
    if (group != nullptr) group->lower(); // behind the controls it frames

    fill_items(combo(control_id::request_interval), window_text::request_interval_items);
    fill_items(combo(control_id::interval), window_text::interval_items);
    fill_items(combo(control_id::raw_data_mode), window_text::raw_data_items);
    fill_items(combo(control_id::debug_level_file), window_text::debug_level_items);
    fill_items(combo(control_id::debug_level_screen), window_text::debug_level_items);
    for (int id : {control_id::request_interval, control_id::interval, control_id::raw_data_mode,
                   control_id::debug_level_file, control_id::debug_level_screen}) {
        combo(id)->setCurrentIndex(-1);
    }
}

QWidget* MeasureWindow::make_control(int id, int kind_number, const QString& text) {
    const auto kind = static_cast<ControlKind>(kind_number);
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    switch (kind) {
    case ControlKind::label:
    case ControlKind::label_right: {
        auto* label = new QLabel(text, panel_);
        // Result labels take names and units from the configuration: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((kind == ControlKind::label_right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return label;
    }
    case ControlKind::edit:
    case ControlKind::edit_right:
    case ControlKind::edit_digits:
    case ControlKind::edit_right_digits: {
        auto* line = new QLineEdit(panel_);
        if (kind == ControlKind::edit_right || kind == ControlKind::edit_right_digits) {
            line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (kind == ControlKind::edit_digits || kind == ControlKind::edit_right_digits) {
            line->setValidator(new QRegularExpressionValidator(digits, line));
        }
        if (is_threshold_edit(id)) watch_threshold_edit(line, id);
        return line;
    }
    case ControlKind::combo:
    case ControlKind::combo_sorted: {
        auto* box = new InWindowComboBox(panel_);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        if (id != control_id::interval) {
            connect(box, &QComboBox::activated, this, [this, id] { emit combo_selected(id); });
        }
        return box;
    }
    case ControlKind::check: {
        auto* box = new QCheckBox(text, panel_);
        if (id == control_id::reconnect) {
            connect(box, &QCheckBox::toggled, this, [this, id] { emit check_toggled(id); });
        }
        return box;
    }
    case ControlKind::group:
        return new QGroupBox(text, panel_);
    case ControlKind::list: {
        auto* list = new QListWidget(panel_);
        list->setUniformItemSizes(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        return list;
    }
    case ControlKind::button:
    case ControlKind::default_button: {
        auto* button = new QPushButton(text, panel_);
        button->setAutoDefault(false);
        if (kind == ControlKind::default_button) button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this, id] { emit command(id); });
        return button;
    }
    }
    return new QWidget(panel_);
}

// A typed threshold takes effect when the user presses Enter, leaves the
// field or stops typing for a moment, not at every keystroke: typing "200"
// would otherwise pass through "2" and report every sample as a jump.
void MeasureWindow::watch_threshold_edit(QLineEdit* line, int id) {
    auto* pause = new QTimer(line);
    pause->setSingleShot(true);
    pause->setInterval(threshold_typing_pause_ms);
    // Each edit starts the pause anew: "200" typed with 100 ms between the keys gives one signal,
    // 500 ms after the last "0". textEdited is not raised by setText(), so values set by the
    // program start no pause.
    connect(line, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
    connect(pause, &QTimer::timeout, this, [this, id] { emit threshold_changed(id); });
    // Enter raises editingFinished, and leaving the field raises it again. The first one stops the
    // timer, so the second finds it inactive and emits nothing.
    connect(line, &QLineEdit::editingFinished, this, [this, pause, id] {
        if (!pause->isActive()) return; // nothing typed since the last change took effect
        pause->stop();
        emit threshold_changed(id);
    });
}

QWidget* MeasureWindow::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// This lookup and the two below give null for an unknown id and also for a control of another
// type, because qobject_cast passes null through.
QLineEdit* MeasureWindow::edit(int id) const {
    return qobject_cast<QLineEdit*>(control(id));
}
QComboBox* MeasureWindow::combo(int id) const {
    return qobject_cast<QComboBox*>(control(id));
}
QCheckBox* MeasureWindow::check_box(int id) const {
    return qobject_cast<QCheckBox*>(control(id));
}
QListWidget* MeasureWindow::message_list() const {
    return qobject_cast<QListWidget*>(control(control_id::message_list));
}

void MeasureWindow::add_system_menu_entry(int command_number, const QString& text) {
    system_menu_->addSeparator();
    QAction* action = system_menu_->addAction(text);
    action->setObjectName(QStringLiteral("system_command_%1").arg(command_number));
    connect(action, &QAction::triggered, this, [this, command_number] { emit system_command(command_number); });
}

void MeasureWindow::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    if (!system_menu_->isEmpty()) system_menu_->popup(event->globalPos());
}

namespace {
// The one local file that a drag carries, or "" when it carries anything else.
QString dropped_file(const QMimeData* data) {
    // Two files dropped together give "", as does a web address further down, so the drag is not
    // accepted.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
} // namespace

void MeasureWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only after the drag has been accepted here.
    if (!dropped_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MeasureWindow::dropEvent(QDropEvent* event) {
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    emit configuration_dropped(path);
}

// Enter in an edit (a field, or the edit of a combo) applies that edit and
// keeps the window: without this the dialog would press its default button,
// OK, and end the program whenever no stream runs. A threshold edit has taken
// its value already (editing finished); a setting combo applies its item as
// when it is chosen. Enter anywhere else, OK, the close command and Escape
// still go through the close guard.
void MeasureWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    const bool in_edit =
        focus != nullptr && (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QComboBox*>(focus) != nullptr);
    if (!enter || !in_edit) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    apply_edit(focus);
}

void MeasureWindow::apply_edit(QWidget* focus) {
    // The edit of a combo has the combo as its parent.
    auto* box = qobject_cast<QComboBox*>(focus);
    if (box == nullptr) box = qobject_cast<QComboBox*>(focus->parentWidget());
    if (box == nullptr) return;
    for (int id : {control_id::request_interval, control_id::raw_data_mode, control_id::debug_level_file,
                   control_id::debug_level_screen}) {
        if (combo(id) == box) emit combo_selected(id);
    }
}

void MeasureWindow::end_window() {
    // Must come before done(), so that any close or reject from now on passes the guards below
    // instead of asking again.
    ended_ = true;
    done(QDialog::Accepted);
}

void MeasureWindow::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    // Keeps the window open; the receiver of the signal decides and calls end_window() when the
    // window may go.
    event->ignore();
    emit close_requested();
}

// Escape reaches a dialog through reject() and not through closeEvent(), so it needs the same
// guard.
void MeasureWindow::reject() {
    if (ended_) {
        QDialog::reject();
        return;
    }
    emit close_requested();
}
