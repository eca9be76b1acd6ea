#pragma once
// ViewerWindow: the main window of measure-viewer: the plot, a field for the
// jump thresholds, a progress bar while the recording is indexed, the
// reading under the mouse, and the menu to open files and export the view
// as PNG, the visible samples as CSV, or the recording (whole, the span
// shown, or a span typed) as HDF5 or CSV (in the background, with its
// progress in the status bar).

#include "viewer/index_builder.h"
#include "viewer/markers.h"
#include "viewer/preview.h"
#include "viewer/qt/export_dialog.h"
#include "viewer/recording.h"
#include "viewer/recording_clock.h"
#include "viewer/recording_description.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;

namespace viewer {

class ExportProgress;
class PlotWidget;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Opens `path` with the other parts of its rotation (all of them unless
    // `single`). On failure: false, the reason in `error`, the old recording stays.
    bool open_recording(const std::string& path, bool single, std::string& error);
    void set_thresholds_text(const QString& text);

    bool indexing_finished() const;
    PlotWidget* plot() const { return plot_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLineEdit* thresholds_field() const { return thresholds_field_; }
    QString cursor_text() const;
    QString markers_text() const;
    const Recording* recording() const { return recording_.get(); }
    std::shared_ptr<const RecordingIndex> index() const;

    const RecordingDescription& description() const { return description_; }
    const RecordingClock* clock() const { return clock_.get(); }
    // Starts the export of the recording (or `span` of it) to `path` (HDF5 or
    // CSV by its extension); false with the reason when none is open or one
    // still runs.
    bool start_export(const QString& path, QString& error, const ExportSpan& span = {});
    // What File -> Export recording offers: a file beside the recording, and
    // the span shown now as samples and as times to edit.
    ExportDialog::Choices export_choices() const;
    ExportProgress* export_progress() const { return export_progress_; }

    // The PNG: the view and below it a caption of what it shows (file, span,
    // channels, thresholds), the caption's lines as caption_text gives them.
    // Following: every `interval_ms` (and no sooner than a few times the last
    // indexing took) the recording is looked at again; when it grew or a new
    // part began (a move aside), it is read again, and a view at its end
    // stays at the end.
    void set_following(bool follow, int interval_ms = 1000);
    bool following() const { return following_; }

    bool export_png(const QString& path, QString& error);
    QStringList caption_text() const;
    QImage captioned_picture() const;
    bool export_csv(const QString& path, QString& error);

signals:
    void indexing_done();
    void export_done(bool ok);

private:
    void build_menus();
    void poll_index();
    void update_markers();
    void show_cursor(double sample);
    void ask_open();
    void ask_export_png();
    void ask_export_csv();
    void ask_export_recording();
    void check_growth();
    // The parts and their sizes now, to see whether the recording grew.
    std::vector<std::pair<std::string, uint64_t>> part_sizes() const;

    std::unique_ptr<Recording> recording_;
    std::unique_ptr<IndexBuilder> builder_;
    RecordingDescription description_;
    std::unique_ptr<RecordingClock> clock_;
    Preview preview_;
    JumpThresholds jump_thresholds_;
    PlotWidget* plot_;
    QLineEdit* thresholds_field_;
    QProgressBar* progress_;
    QLabel* cursor_label_;
    QLabel* markers_label_;
    QTimer* poll_timer_;
    ExportProgress* export_progress_;
    bool reported_done_ = false;
    // What was opened, for following it.
    std::string opened_path_;
    bool opened_single_ = false;
    std::vector<std::pair<std::string, uint64_t>> opened_sizes_;
    QTimer* follow_timer_;
    QAction* follow_action_ = nullptr;
    bool following_ = false;
    int follow_interval_ms_ = 1000;
    double index_started_ms_ = 0.0; // on the window's clock
    double last_index_ms_ = 0.0;    // how long the last indexing took
    double next_check_ms_ = 0.0;
    // After reading again: the span to show at the end once indexed (0: none),
    // or the view to keep.
    double end_span_ = 0.0;
    double keep_first_ = -1.0;
    double keep_span_ = 0.0;
};

} // namespace viewer
