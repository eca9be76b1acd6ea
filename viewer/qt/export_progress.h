#pragma once
// ExportProgress: the status bar's part of an export of the whole recording
// (File -> Export recording): a progress bar and a button that cancels,
// shown while the export runs on its own thread, so the window stays
// usable. `finished` tells how it ended.

#include "viewer/background_export.h"

#include <QWidget>

class QProgressBar;
class QTimer;
class QToolButton;

namespace viewer {

class ExportProgress : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgress(QWidget* parent = nullptr);
    ~ExportProgress() override;

    // Starts exporting `span` to `out`; false when an export is still running.
    bool start(const Recording& recording, const RecordingDescription& description, const QString& out,
               const ExportSpan& span = {});
    // Ends a running export, its file removed; safe to call twice.
    void cancel();
    bool running() const { return export_.running(); }
    QProgressBar* bar() const { return bar_; }

signals:
    // `ok`: written; `text`: what to tell (the rows and notes, or the failure).
    void finished(bool ok, bool cancelled, const QString& text);

private:
    void poll();

    BackgroundExport export_;
    QProgressBar* bar_;
    QToolButton* cancel_button_;
    QTimer* timer_;
};

} // namespace viewer
