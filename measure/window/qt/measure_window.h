#pragma once
// MeasureWindow: the Qt dialog of Measure. It builds every control of the
// layout at its place (dialog units through the font's metrics), fills the
// combos with their items, and turns the user's actions into signals named
// by control and command numbers. It holds no logic: QtWindowPort forwards
// the signals to MeasureDlg. The live plot sits to the right of the layout.

#include <QDialog>
#include <QIcon>
#include <QRect>

#include <map>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class LivePlot;

class MeasureWindow : public QDialog {
    Q_OBJECT
public:
    // How long a threshold edit waits after the last keystroke before the
    // typed value takes effect.
    static constexpr int threshold_typing_pause_ms = 500;

    explicit MeasureWindow(QWidget* parent = nullptr);
    ~MeasureWindow() override;

    // The widget of control `id`, or null.
    QWidget* control(int id) const;
    QLineEdit* edit(int id) const;
    QComboBox* combo(int id) const;
    QCheckBox* check_box(int id) const;
    QListWidget* message_list() const;
    LivePlot& plot() const { return *plot_; }
    // The panel that holds the layout's controls.
    QWidget* panel() const { return panel_; }

    void add_system_menu_entry(int command, const QString& text);
    QMenu* system_menu() const { return system_menu_; }

    // Ends the window (the close guard allowed it).
    void end_window();
    bool ended() const { return ended_; }

    static QIcon program_icon();

signals:
    void command(int command);                       // a button was pressed
    void combo_selected(int combo);                  // a selection of a setting combo was confirmed
    void threshold_changed(int control);             // a typed threshold is to take effect
    void check_toggled(int control);                 // a check box with an effect of its own changed
    void system_command(int command);                // an entry of the system menu was chosen
    void close_requested();                          // close command or Escape
    void open_configuration_requested();             // the menu entry to open a configuration file
    void configuration_dropped(const QString& path); // one local file dropped onto the window

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override; // Escape

private:
    void build_controls();
    QWidget* make_control(int id, int kind, const QString& text);
    void watch_threshold_edit(QLineEdit* line, int id);
    void apply_edit(QWidget* focus);
    void lay_out_panel();

    // The row of buttons below the message list, in dialog units.
    static constexpr int bottom_row_y = 261;

    QWidget* panel_ = nullptr;
    LivePlot* plot_ = nullptr;
    QMenu* system_menu_ = nullptr;
    std::map<int, QWidget*> controls_;
    // The message list and the buttons below it, at their places in a window of the layout's height.
    std::vector<std::pair<QWidget*, QRect>> growing_;
    int layout_height_ = 0; // pixels
    bool ended_ = false;
};
