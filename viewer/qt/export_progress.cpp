/*
 * Runs one export at a time through `export_` and follows it with a timer on the widget's own
 * thread. `start` shows the bar and starts the timer; `poll` moves the bar until a result can be
 * taken, then hides the widget and emits `finished`. `cancel` goes through the same `poll`, so the
 * end is reported in one place.
 */
#include "viewer/qt/export_progress.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace viewer {

namespace {
constexpr int poll_ms = 100;
} // namespace

ExportProgress::ExportProgress(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    // Steps of a tenth of a percent: a progress of 0.256 sets the bar to 256.
    bar_->setRange(0, 1000);
    bar_->setMaximumWidth(220);
    cancel_button_ = new QToolButton(this);
    cancel_button_->setText(tr("Cancel"));
    cancel_button_->setToolTip(tr("Cancel the export; its file is removed"));
    layout->addWidget(bar_);
    layout->addWidget(cancel_button_);
    timer_ = new QTimer(this);
    timer_->setInterval(poll_ms);
    connect(timer_, &QTimer::timeout, this, &ExportProgress::poll);
    connect(cancel_button_, &QToolButton::clicked, this, &ExportProgress::cancel);
    hide();
}

ExportProgress::~ExportProgress() {
    export_.cancel();
}

bool ExportProgress::start(const Recording& recording, const RecordingDescription& description, const QString& out,
                           const ExportSpan& span) {
    if (!export_.start(recording, description, out.toStdString(), span)) return false;
    bar_->setValue(0);
    // `arg` fills in `%1`; `%p` is left for the progress bar, which puts the percentage there.
    bar_->setFormat(tr("exporting %1 %p%").arg(QFileInfo(out).fileName()));
    show();
    timer_->start();
    return true;
}

void ExportProgress::cancel() {
    if (!export_.running()) return;
    export_.cancel();
    poll(); // says how it ended
}

void ExportProgress::poll() {
    bar_->setValue(static_cast<int>(std::lround(export_.progress() * 1000)));
    ExportResult result;
    if (!export_.take_result(result)) return;
    // Stopped before `finished` is emitted: a slot that starts the next export at once would
    // otherwise have its timer stopped here.
    timer_->stop();
    hide();
    const QString out = QString::fromStdString(export_.out());
    if (!result.ok) {
        // Cancelling is told from failing by this exact text, so it must match what the export
        // reports.
        const bool cancelled = result.error == "cancelled";
        emit finished(false, cancelled,
                      cancelled ? tr("export to %1 cancelled").arg(out) : QString::fromStdString(result.error));
        return;
    }
    const int streams = result.counts.streams;
    const QString of = streams == 1 ? tr("1 stream") : tr("%1 streams").arg(streams);
    QString text = tr("written: %1 (%2 rows of %3)").arg(out).arg(result.counts.rows).arg(of);
    for (const std::string& note : result.notes)
        text += "; " + QString::fromStdString(note);
    emit finished(true, false, text);
}

} // namespace viewer
