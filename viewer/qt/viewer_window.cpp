/*
 * Ties a recording, its background index and the plot together in a main window. Opening a
 * recording starts an index builder; a poll timer then refreshes the plot and the progress bar
 * until the index is finished, restores a pending view and reports the end once. A second timer,
 * for following, compares file sizes and opens the recording again when they differ. Plot, clock,
 * builder and export all read the recording held here, so they must be stopped or detached before
 * it is replaced. Marker counts, cursor text, captions and exports are all worked out from the
 * plot's current range.
 */
#include "viewer/qt/viewer_window.h"

#include "viewer/csv_export.h"
#include "viewer/qt/export_progress.h"
#include "viewer/qt/plot_widget.h"
#include "viewer/recording_parts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <QAction>
#include <QElapsedTimer>

#include <sys/stat.h>
#include <cmath>
#include <ctime>

namespace viewer {

namespace {

// Milliseconds between two looks at the growing index.
constexpr int poll_ms = 100;
constexpr double markers_counted_up_to = 250000; // samples in view; beyond that counting would hold the window
// Caps the list find_markers returns, over all kinds together.
constexpr std::size_t marker_limit = 100000;

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Measure Viewer"));
    plot_ = new PlotWidget(this);
    setCentralWidget(plot_);

    auto* bar = addToolBar(tr("Thresholds"));
    bar->setObjectName("thresholds bar");
    bar->addWidget(new QLabel(tr("Jump thresholds: "), bar));
    thresholds_field_ = new QLineEdit(bar);
    thresholds_field_->setObjectName("thresholds");
    thresholds_field_->setPlaceholderText(tr("one per channel, e.g. 200_50"));
    thresholds_field_->setToolTip(
        tr("A jump whose truncated size is above its channel's threshold is marked red, "
           "where Kolvex reports it. Separate the values by '_' or blanks."));
    thresholds_field_->setMaximumWidth(260);
    bar->addWidget(thresholds_field_);
    // Typing and set_thresholds_text both arrive here, so the field's text is the single source of
    // the thresholds: the plot and the marker count cannot get different ones.
    connect(thresholds_field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        jump_thresholds_ = parse_thresholds(text.toStdString());
        plot_->set_thresholds(jump_thresholds_);
        update_markers();
    });

    progress_ = new QProgressBar(this);
    // The steps are thousandths, finer than the percent shown: a value of 255 reads as 25%.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(220);
    progress_->setFormat(tr("indexing %p%"));
    progress_->hide();
    cursor_label_ = new QLabel(this);
    markers_label_ = new QLabel(this);
    statusBar()->addWidget(cursor_label_, 1);
    statusBar()->addPermanentWidget(markers_label_);
    statusBar()->addPermanentWidget(progress_);
    export_progress_ = new ExportProgress(this);
    statusBar()->addPermanentWidget(export_progress_);
    // A cancelled export is no failure and gets only a status message. The warning box blocks
    // until it is closed, so after a failure export_done comes only then.
    connect(export_progress_, &ExportProgress::finished, this, [this](bool ok, bool cancelled, const QString& text) {
        if (ok || cancelled) {
            statusBar()->showMessage(text, 15000);
        } else {
            QMessageBox::warning(this, tr("Measure Viewer"), text);
        }
        emit export_done(ok);
    });

    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(poll_ms);
    connect(poll_timer_, &QTimer::timeout, this, &ViewerWindow::poll_index);
    connect(plot_, &PlotWidget::cursor_moved, this, &ViewerWindow::show_cursor);
    connect(plot_, &PlotWidget::range_changed, this, &ViewerWindow::update_markers);
    connect(plot_, &PlotWidget::read_failed, this, [this](const QString& reason) {
        statusBar()->showMessage(tr("cannot read the recording: %1").arg(reason));
    });
    follow_timer_ = new QTimer(this);
    connect(follow_timer_, &QTimer::timeout, this, &ViewerWindow::check_growth);
    // Comes after the widgets because the menu entries connect straight to plot_.
    build_menus();
    resize(1200, 720);
}

namespace {
// Milliseconds since the first call, from a timer that starts with that call. Only differences
// between two values mean anything; the file times and the wall clock play no part.
double window_clock_ms() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}
} // namespace

void ViewerWindow::set_following(bool follow, int interval_ms) {
    following_ = follow;
    // A floor of 10 ms: an interval of 0 would make Qt fire the timer each time the event loop is
    // idle.
    follow_interval_ms_ = std::max(interval_ms, 10);
    // Checking the action emits toggled, which calls this method again. The nested call passes the
    // interval stored just above, so that must be set first, and it finds the action already in
    // the wanted state, so it goes no deeper. The action is null until the menus are built.
    if (follow_action_ != nullptr && follow_action_->isChecked() != follow) follow_action_->setChecked(follow);
    if (follow) {
        follow_timer_->start(follow_interval_ms_);
    } else {
        follow_timer_->stop();
    }
}

// Lists the parts as they are on disk now, to be compared with opened_sizes_. A new part changes
// the list as surely as a grown one does. In single mode only the opened file is looked at, so a
// rotation goes unnoticed there. A part that cannot be read by stat counts as size 0.
std::vector<std::pair<std::string, uint64_t>> ViewerWindow::part_sizes() const {
    std::vector<std::pair<std::string, uint64_t>> sizes;
    const std::vector<std::string> parts =
        opened_single_ ? std::vector<std::string>{opened_path_} : recording_parts(opened_path_);
    for (const std::string& part : parts) {
        struct stat status {};
        sizes.emplace_back(part, ::stat(part.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0);
    }
    return sizes;
}

// Reads the recording again when it grew; the view at its end stays there.
// Only once the poll took the last reading in: until then the plot shows the
// whole recording as it opened and the view to restore is still pending, so
// a change seen in between would lose the view at the end (or the user's).
void ViewerWindow::check_growth() {
    if (builder_ == nullptr || !reported_done_ || opened_path_.empty()) return;
    // Set by poll_index when an index is finished; it keeps a large recording from being indexed
    // again without a pause.
    if (window_clock_ms() < next_check_ms_) return;
    const auto sizes = part_sizes();
    if (sizes == opened_sizes_) return;
    // A copy, not a reference: open_recording gives the plot a new recording, and the old view
    // must be known after that.
    const ViewRange range = plot_->range();
    const double total = static_cast<double>(builder_->index()->sample_count());
    // The view is at the end when it reaches the last sample: with 1000 samples, a last of 999 or
    // more. This has to be worked out before opening, while the builder still holds the old count.
    const bool at_end = range.shows_all() || range.last() >= total - 1.0;
    std::string error;
    const std::string path = opened_path_;
    if (!open_recording(path, opened_single_, error)) {
        statusBar()->showMessage(tr("following: %1").arg(QString::fromStdString(error)));
        opened_sizes_ = sizes; // try again when it changes again
        return;
    }
    if (range.shows_all()) return; // the whole recording, as it opens
    // Set only after open_recording, which clears both pending views. poll_index applies them when
    // the new index is finished, because the new sample count is not known before. A view at the
    // end keeps its width and moves along; another keeps its first sample.
    if (at_end) {
        end_span_ = range.span();
    } else {
        keep_first_ = range.first();
        keep_span_ = range.span();
    }
}

ViewerWindow::~ViewerWindow() {
    // Disconnected first, so that cancelling cannot bring the finished handler to a window that is
    // being destroyed. The export and the builder both read recording_, so both are stopped before
    // the members go.
    export_progress_->disconnect(this);
    export_progress_->cancel(); // it reads the recording
    if (builder_ != nullptr) builder_->stop();
}

void ViewerWindow::build_menus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &ViewerWindow::ask_open);
    file->addAction(tr("Export view as &PNG..."), this, &ViewerWindow::ask_export_png);
    file->addAction(tr("Export visible samples as &CSV..."), this, &ViewerWindow::ask_export_csv);
    file->addAction(tr("Export &recording as HDF5 or CSV..."), this, &ViewerWindow::ask_export_recording)
        ->setObjectName(QStringLiteral("export recording"));
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("&Whole recording"), QKeySequence(Qt::Key_Home), plot_, &PlotWidget::show_all);
    view->addAction(tr("Zoom &in"), QKeySequence::ZoomIn, this, [this] { plot_->zoom(2.0, 0.5); });
    view->addAction(tr("Zoom &out"), QKeySequence::ZoomOut, this, [this] { plot_->zoom(0.5, 0.5); });
    follow_action_ = view->addAction(tr("&Follow the recording"));
    follow_action_->setObjectName(QStringLiteral("follow"));
    follow_action_->setCheckable(true);
    // Set before the connection below, so that taking over the state does not call set_following.
    follow_action_->setChecked(following_);
    connect(follow_action_, &QAction::toggled, this, [this](bool on) { set_following(on, follow_interval_ms_); });
    view->addSeparator();
    QAction* without_flows = view->addAction(tr("Value ranges without over- and &underflows"));
    without_flows->setObjectName(QStringLiteral("range_without_flows"));
    without_flows->setCheckable(true);
    connect(without_flows, &QAction::toggled, plot_, &PlotWidget::set_range_without_flows);
}

bool ViewerWindow::open_recording(const std::string& path, bool single, std::string& error) {
    auto recording = std::make_unique<Recording>();
    const std::vector<std::string> parts = single ? std::vector<std::string>{path} : recording_parts(path);
    // The new recording is opened into a local pointer. When that fails nothing has been touched,
    // and the old recording stays on show with its index and any running export.
    if (!recording->open(parts, error)) return false;
    // From here the old recording is taken down, its readers first: export, builder, then the
    // plot, which holds plain pointers to the recording, the preview and the clock. Only when they
    // have let go may recording_ be replaced, since that destroys the old one.
    export_progress_->cancel(); // it reads the recording that goes now
    if (builder_ != nullptr) builder_->stop();
    plot_->set_recording(nullptr, nullptr, nullptr);
    plot_->set_clock(nullptr, {});
    clock_.reset();
    builder_.reset();
    recording_ = std::move(recording);
    description_.read(*recording_);
    // Without a description the viewer shows what the raw data file alone tells.
    if (!description_.complete()) {
        statusBar()->showMessage(QString::fromStdString(description_.problem()) +
                                 tr(": names and times as in the raw data file"));
    } else {
        statusBar()->clearMessage();
    }
    preview_ = make_preview(*recording_);
    builder_ = std::make_unique<IndexBuilder>(*recording_);
    // The plot gets the index while it is still empty and shows what the preview gives; poll_index
    // makes it fetch again as the index grows.
    plot_->set_recording(recording_.get(), builder_->index(), &preview_);
    clock_ = std::make_unique<RecordingClock>(description_, builder_->index());
    plot_->set_clock(clock_.get(), clock_->channel_labels(*recording_));
    builder_->start();
    opened_path_ = path;
    opened_single_ = single;
    // The sizes as the recording found them, not asked from the disk again: bytes added since it
    // was opened then show up as a difference at the next check.
    opened_sizes_.clear();
    for (const RecordingPart& part : recording_->parts())
        opened_sizes_.emplace_back(part.path, part.size);
    index_started_ms_ = window_clock_ms();
    // Drops a view still pending from the recording before. check_growth sets its own after this
    // method returns; for a file opened by the user none is wanted.
    end_span_ = 0.0;
    keep_first_ = -1.0;
    // Closes check_growth until poll_index has seen this index finished.
    reported_done_ = false;
    progress_->setValue(0);
    progress_->show();
    poll_timer_->start();
    QString title = QFileInfo(QString::fromStdString(parts.back())).fileName();
    if (parts.size() > 1) title += tr(" (%1 parts)").arg(parts.size());
    setWindowTitle(title + " - " + tr("Measure Viewer"));
    update_markers();
    return true;
}

void ViewerWindow::set_thresholds_text(const QString& text) {
    thresholds_field_->setText(text);
}

// Shared ownership: a caller may keep the index after another recording has replaced the builder.
// Null when nothing is open.
std::shared_ptr<const RecordingIndex> ViewerWindow::index() const {
    return builder_ != nullptr ? builder_->index() : nullptr;
}

bool ViewerWindow::indexing_finished() const {
    return builder_ != nullptr && builder_->index()->finished();
}

void ViewerWindow::poll_index() {
    if (builder_ == nullptr) return;
    const RecordingIndex& index = *builder_->index();
    // At least 1, so an empty recording does not divide by zero.
    const double total = static_cast<double>(std::max<uint64_t>(recording_->total_bytes(), 1));
    // The count only moves a progress bar, so a relaxed load is enough. With 250 of 1000 bytes
    // done the value is 250, shown as 25%.
    progress_->setValue(static_cast<int>(std::lround(index.bytes_done.load(std::memory_order_relaxed) / total * 1000)));
    plot_->refresh();
    // The branch for the end of indexing runs once per opening; open_recording arms it again.
    if (index.finished() && !reported_done_) {
        reported_done_ = true;
        poll_timer_->stop();
        progress_->hide();
        // Reading again no sooner than a few times this took, so following costs little.
        last_index_ms_ = window_clock_ms() - index_started_ms_;
        // If indexing took 500 ms, following waits 2 s before it looks at the sizes again, so at
        // most about a fifth of the time goes into reading.
        next_check_ms_ = window_clock_ms() + 4.0 * last_index_ms_;
        const double samples = static_cast<double>(index.sample_count());
        // A view at the end: with 5000 samples and a span of 1000 it starts at sample 4000. Zero
        // and -1 stand for "nothing pending", which is why keep_first_ is tested with >= 0: a view
        // may start at sample 0.
        if (end_span_ > 0.0) {
            plot_->set_range(samples - end_span_, end_span_);
        } else if (keep_first_ >= 0.0) {
            plot_->set_range(keep_first_, keep_span_);
        }
        end_span_ = 0.0;
        keep_first_ = -1.0;
        const std::string error = index.error();
        if (!error.empty()) statusBar()->showMessage(QString::fromStdString(error));
        update_markers();
        // Emitted last, so that a listener, such as the screenshot, finds the view restored and
        // the markers counted.
        emit indexing_done();
    }
}

QString ViewerWindow::markers_text() const {
    return markers_label_->text();
}
QString ViewerWindow::cursor_text() const {
    return cursor_label_->text();
}

// Counts the markers in view; for a wide view of a large recording only
// once it is narrow enough to count quickly.
void ViewerWindow::update_markers() {
    // Until the index is finished the label stays empty, so it never shows a count from half a
    // recording.
    if (builder_ == nullptr || !indexing_finished()) {
        markers_label_->clear();
        return;
    }
    const ViewRange& range = plot_->range();
    if (range.span() > markers_counted_up_to) {
        markers_label_->setText(tr("zoom in to count markers"));
        return;
    }
    bool more = false;
    std::vector<Marker> markers;
    // find_markers is given the recording as well as the index, and a failure arrives as an
    // exception. It is caught here because this runs from signals, and an exception must not pass
    // through Qt's event loop.
    try {
        markers = find_markers(*recording_, *builder_->index(), jump_thresholds_, static_cast<uint64_t>(range.first()),
                               static_cast<uint64_t>(std::ceil(range.last())), marker_limit, &more);
    } catch (const std::exception& failure) {
        markers_label_->setText(QString::fromLocal8Bit(failure.what()));
        return;
    }
    // Indexed by the marker's kind, so the kinds must keep the values 0 for jumps, 1 for overflows
    // and 2 for underflows, as the text below reads them.
    int counts[3] = {0, 0, 0};
    for (const Marker& marker : markers)
        ++counts[static_cast<int>(marker.kind)];
    markers_label_->setText(tr("in view: %1%2 jumps, %3 overflows, %4 underflows")
                                .arg(more ? tr("more than ") : QString())
                                .arg(counts[0])
                                .arg(counts[1])
                                .arg(counts[2]));
}

// Shows the sample under the mouse: its number, its time in the stream and by the clock where
// these are known, and each channel's values. The values come from the plot's columns, not from
// the file, so moving the mouse costs no reading. A negative sample means the mouse left the plot.
void ViewerWindow::show_cursor(double sample) {
    if (sample < 0.0 || builder_ == nullptr) {
        cursor_label_->clear();
        return;
    }
    const PlotColumns& columns = plot_->columns();
    const auto s = static_cast<uint64_t>(sample);
    QString text = tr("sample %1").arg(s);
    if (auto t = builder_->index()->sample_time(s)) text += tr(", %1 s").arg(*t, 0, 'f', 6);
    if (auto at = clock_ != nullptr ? clock_->clock_us(s) : std::nullopt) {
        text += ", " + QString::fromStdString(local_clock_text(*at, true, true));
    }
    const std::vector<std::string> labels =
        clock_ != nullptr ? clock_->channel_labels(*recording_) : recording_->channel_names();
    if (columns.width > 0 && columns.samples_per_column > 0.0) {
        // The pixel column that holds the sample. In a view from sample 1000 with 50 samples per
        // column, sample 1234 lies at 234 / 50 = 4.68, so in column 4.
        const int x = static_cast<int>((sample - plot_->range().first()) / columns.samples_per_column);
        if (x >= 0 && x < columns.width) {
            for (int c = 0; c < columns.channels; ++c) {
                const ChannelStats& cell = columns.cell(x, c);
                if (cell.empty()) continue;
                const QString name = QString::fromStdString(labels[static_cast<std::size_t>(c)]);
                // A column that covers many samples has a range, not one value; a single number is
                // shown only where its minimum and maximum agree.
                text += cell.min == cell.max ? QString("   %1: %2").arg(name).arg(cell.min)
                                             : QString("   %1: %2 .. %3").arg(name).arg(cell.min).arg(cell.max);
            }
        }
    }
    cursor_label_->setText(text);
}

// The lines under an exported picture, which let it be read without the program: file, span,
// channels and thresholds. Empty when nothing is open.
QStringList ViewerWindow::caption_text() const {
    QStringList lines;
    if (recording_ == nullptr || builder_ == nullptr) return lines;
    const auto& parts = recording_->parts();
    const QString file = QFileInfo(QString::fromStdString(parts.back().path)).fileName();
    lines << (parts.size() > 1 ? tr("file: %1 (%2 parts)").arg(file).arg(parts.size()) : tr("file: %1").arg(file));
    const ViewRange& range = plot_->range();
    const auto first = static_cast<uint64_t>(std::max(0.0, range.first()));
    const uint64_t count = builder_->index()->sample_count();
    // Sample numbers start at 0, so the last is count - 1; an empty index is handled apart because
    // that would wrap around to a huge unsigned number.
    const uint64_t last =
        count == 0 ? 0 : std::min<uint64_t>(count - 1, static_cast<uint64_t>(std::ceil(range.last())));
    QString span = tr("span: samples %1 to %2").arg(first).arg(last);
    const auto from = builder_->index()->sample_time(first);
    const auto to = builder_->index()->sample_time(last);
    if (from && to) span += tr(", %1 s to %2 s within the stream").arg(*from, 0, 'f', 6).arg(*to, 0, 'f', 6);
    if (auto at = clock_ != nullptr ? clock_->clock_us(first) : std::nullopt) {
        span += ", " + tr("from %1").arg(QString::fromStdString(local_clock_text(*at, true, true)));
    }
    lines << span;
    const std::vector<std::string> labels =
        clock_ != nullptr ? clock_->channel_labels(*recording_) : recording_->channel_names();
    QStringList names;
    for (const std::string& label : labels)
        names << QString::fromStdString(label);
    lines << tr("channels: %1").arg(names.join(QStringLiteral(", ")));
    const QString thresholds = thresholds_field_->text().trimmed();
    lines << tr("thresholds: %1").arg(thresholds.isEmpty() ? tr("none") : thresholds);
    if (plot_->range_without_flows()) lines << tr("value ranges without over- and underflows");
    return lines;
}

QImage ViewerWindow::captioned_picture() const {
    const QImage view = plot_->picture();
    const QStringList lines = caption_text();
    const QFontMetrics metrics(font());
    const int line_height = metrics.height();
    // One text line per caption plus 8 pixels, 4 above the text and 4 below. Five lines of 16
    // pixels add 88 to the height of the view.
    QImage picture(view.width(), view.height() + line_height * static_cast<int>(lines.size()) + 8,
                   QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the strip under the view must be filled before text
    // is drawn on it.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(0, 0, view);
    painter.setFont(font());
    painter.setPen(Qt::black);
    int y = view.height() + 4;
    for (const QString& line : lines) {
        painter.drawText(QRect(8, y, view.width() - 16, line_height), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += line_height;
    }
    return picture;
}

bool ViewerWindow::export_png(const QString& path, QString& error) {
    if (captioned_picture().save(path, "PNG")) return true;
    error = tr("cannot write %1").arg(path);
    return false;
}

// Writes the samples in view and returns when that is done, unlike start_export, which only sets
// the export going. The end is rounded up so that a sample partly in view is included.
bool ViewerWindow::export_csv(const QString& path, QString& error) {
    if (builder_ == nullptr) {
        error = tr("no recording is open");
        return false;
    }
    const ViewRange& range = plot_->range();
    std::string failure;
    // The namespace is needed: inside the class the plain name finds this method and not the free
    // function.
    if (viewer::export_csv(*recording_, *builder_->index(), static_cast<uint64_t>(range.first()),
                           static_cast<uint64_t>(std::ceil(range.last())), path.toStdString(), failure)) {
        return true;
    }
    error = QString::fromStdString(failure);
    return false;
}

// True means only that the export has begun; how it ends comes through ExportProgress::finished
// and export_done. A second export is refused while one runs.
bool ViewerWindow::start_export(const QString& path, QString& error, const ExportSpan& span) {
    if (recording_ == nullptr) {
        error = tr("no recording is open");
        return false;
    }
    if (!export_progress_->start(*recording_, description_, path, span)) {
        error = tr("an export is still running");
        return false;
    }
    return true;
}

namespace {

// A clock time as the span's fields read it back: local, to the microsecond.
QString local_time_field(int64_t us) {
    // Rounds down for times before 1970 too, where plain division would round towards zero. For us
    // = -1 this gives -1 second, and the rest below is 999999, not a negative fraction.
    const std::time_t seconds = static_cast<std::time_t>(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::asprintf("%s.%06lld", text, static_cast<long long>(us - static_cast<int64_t>(seconds) * 1000000));
}

} // namespace

ExportDialog::Choices ViewerWindow::export_choices() const {
    ExportDialog::Choices choices;
    if (recording_ == nullptr || builder_ == nullptr) return choices;
    const QFileInfo file(QString::fromStdString(recording_->parts().back().path));
    // Only the last extension is replaced: "run.a.txt" suggests "run.a.h5", in the folder of the
    // newest part.
    choices.path = file.dir().filePath(file.completeBaseName() + ".h5");
    const ViewRange& range = plot_->range();
    const uint64_t count = builder_->index()->sample_count();
    choices.shown_first = std::min<uint64_t>(count, static_cast<uint64_t>(std::max(0.0, range.first())));
    choices.shown_last = std::min<uint64_t>(count, static_cast<uint64_t>(std::ceil(range.last())));
    // The smaller of the two is subtracted, so the unsigned result is 0 and does not wrap around
    // if first lies beyond last.
    const uint64_t shown = choices.shown_last - std::min(choices.shown_first, choices.shown_last);
    choices.shown_text = tr("%1 rows, samples %2 to %3")
                             .arg(shown)
                             .arg(choices.shown_first)
                             .arg(shown > 0 ? choices.shown_last - 1 : choices.shown_first);
    // The fields: by the clock where the recording has it, else seconds within the stream.
    auto field = [&](uint64_t sample) -> QString {
        // A view that reaches the end has shown_last equal to count, and no sample there has a
        // time. The empty field then means no upper limit, and the text below says "from ... on".
        if (sample >= count) return {};
        if (auto at = clock_ != nullptr ? clock_->clock_us(sample) : std::nullopt) return local_time_field(*at);
        if (auto t = builder_->index()->sample_time(sample)) return QString::number(*t, 'f', 6);
        return {};
    };
    choices.from_text = field(choices.shown_first);
    choices.to_text = field(choices.shown_last);
    // Seconds say so; a clock time speaks for itself.
    auto told = [](const QString& text) { return text.contains(':') ? text : text + QStringLiteral(" s"); };
    if (!choices.from_text.isEmpty()) {
        choices.shown_text += choices.to_text.isEmpty()
                                  ? tr(", from %1 on").arg(told(choices.from_text))
                                  : tr(", from %1 to before %2").arg(told(choices.from_text), told(choices.to_text));
    }
    return choices;
}

void ViewerWindow::ask_export_recording() {
    if (recording_ == nullptr) {
        QMessageBox::warning(this, tr("Measure Viewer"), tr("no recording is open"));
        return;
    }
    ExportDialog dialog(export_choices(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString error;
    // Only a failure to start is told here; a failure later on is shown by the handler connected
    // in the constructor.
    if (!start_export(dialog.path(), error, dialog.span())) QMessageBox::warning(this, tr("Measure Viewer"), error);
}

void ViewerWindow::ask_open() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a recording"), QString(),
                                                      tr("Recordings (*.txt *.tsv *.dat);;All files (*)"));
    if (path.isEmpty()) return;
    std::string error;
    // From the menu a file opens with the other parts of its rotation; only the command line can
    // ask for one alone.
    if (!open_recording(path.toStdString(), false, error)) {
        QMessageBox::warning(this, tr("Measure Viewer"), QString::fromStdString(error));
    }
}

void ViewerWindow::ask_export_png() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export the view as PNG"), "view.png", tr("PNG pictures (*.png)"));
    if (path.isEmpty()) return;
    QString error;
    if (!export_png(path, error)) QMessageBox::warning(this, tr("Measure Viewer"), error);
}

void ViewerWindow::ask_export_csv() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the visible samples as CSV"), "view.csv",
                                                      tr("CSV files (*.csv)"));
    if (path.isEmpty()) return;
    QString error;
    if (!export_csv(path, error))
        QMessageBox::warning(this, tr("Measure Viewer"), error);
    else
        statusBar()->showMessage(tr("written: %1").arg(path), 5000);
}

} // namespace viewer
