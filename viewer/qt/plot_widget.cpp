/*
 * Draws one lane per channel over a shared sample axis and turns mouse and keyboard input into
 * changes of the visible range. Changes to the range or the data only mark the columns stale and
 * ask for a repaint; `update_columns` computes them during the next drawing and keeps them until
 * they are stale again or the width changes. Changes to thresholds, clock, labels or the flow
 * setting need only a repaint. Painting on screen and `picture` share `render_view`, so both show
 * the same view.
 */
#include "viewer/qt/plot_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// The left margin holds each lane's name and its end values, the bottom one the tick labels. Mouse
// positions are converted with the same `plot_area`, so drawing and input stay in step.
constexpr int left_margin = 96;
constexpr int right_margin = 12;
constexpr int top_margin = 8;
constexpr int bottom_margin = 28;
constexpr int lane_gap = 6;

// Taken by channel number modulo the table's length, so the colours repeat after ten channels.
const QColor trace_colours[] = {
    QColor(31, 119, 180),  QColor(44, 160, 44),  QColor(148, 103, 189), QColor(140, 86, 75), QColor(23, 190, 207),
    QColor(127, 127, 127), QColor(188, 189, 34), QColor(227, 119, 194), QColor(57, 59, 121), QColor(99, 121, 57)};
const QColor jump_colour(214, 39, 40);
const QColor overflow_colour(255, 127, 14);
const QColor underflow_colour(0, 90, 200);
const QColor gap_colour(150, 150, 150);

// A step of 1, 2 or 5 times a power of ten that gives about `wanted` ticks over `span`.
double nice_step(double span, int wanted) {
    // A span of 1000 with 6 ticks wanted gives `raw` 166.7 and `power` 100; 100 is too small, so
    // the step is 200. The span must be above zero for the logarithm, which `draw_axis` sees to.
    const double raw = span / std::max(wanted, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= factor * power) return factor * power;
    }
    return 10.0 * power;
}

QString number_text(double value) {
    return QString::number(value, 'g', 7);
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and `cursor_moved` would stay
    // silent on plain hovering.
    setMouseTracking(true);
    setMinimumSize(320, 200);
    // Qt then does not clear the background before painting, so `render_view` has to fill the
    // whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::set_recording(const Recording* recording, std::shared_ptr<const RecordingIndex> index,
                               const Preview* preview) {
    // The recording and the preview are kept as plain pointers and must outlive their use here;
    // the index is shared and kept alive by this widget.
    recording_ = recording;
    index_ = std::move(index);
    preview_ = preview;
    range_ = ViewRange();
    if (index_ != nullptr) {
        // Until indexing is finished the length is a guess: the larger of the preview's estimate
        // and the samples indexed so far, so the view never ends before data already indexed.
        const double total = index_->finished() ? static_cast<double>(index_->sample_count())
                                                : std::max(preview_ != nullptr ? preview_->estimated_samples : 0.0,
                                                           static_cast<double>(index_->sample_count()));
        range_.show_all(total);
    }
    refresh();
}

void PlotWidget::set_thresholds(const JumpThresholds& thresholds) {
    // Thresholds are compared with the cells while drawing, so the columns stay valid.
    thresholds_ = thresholds;
    update();
}

// Needed whenever the index has grown or the preview has changed, as the cached columns do not
// notice that themselves. It updates the total without emitting `range_changed`.
void PlotWidget::refresh() {
    if (index_ != nullptr) {
        const double indexed = static_cast<double>(index_->sample_count());
        const double estimate = preview_ != nullptr ? preview_->estimated_samples : 0.0;
        range_.set_total(index_->finished() ? indexed : std::max(indexed, estimate));
    }
    columns_stale_ = true;
    update();
}

void PlotWidget::set_range(double first, double span) {
    range_.set(first, span);
    columns_stale_ = true;
    update();
    // Emitted for calls from code as well as for user input, so a slot must not answer with an
    // unconditional `set_range`.
    emit range_changed();
}

void PlotWidget::zoom(double factor, double fraction) {
    range_.zoom(factor, fraction);
    columns_stale_ = true;
    update();
    emit range_changed();
}

void PlotWidget::pan(double fraction) {
    range_.pan(fraction);
    columns_stale_ = true;
    update();
    emit range_changed();
}

void PlotWidget::show_all() {
    set_range(0.0, range_.total());
}

QRect PlotWidget::plot_area(const QSize& size) {
    // At least one pixel each way, however small the widget, so that the area is never empty.
    return QRect(left_margin, top_margin, std::max(size.width() - left_margin - right_margin, 1),
                 std::max(size.height() - top_margin - bottom_margin, 1));
}

void PlotWidget::update_columns(int width) {
    // A repaint without changes reuses the columns, which spares reading the files again.
    if (!columns_stale_ && width == columns_width_) return;
    if (recording_ == nullptr || index_ == nullptr) {
        columns_ = PlotColumns();
    } else {
        // Stands in for a missing preview, as the computation takes a reference.
        static const Preview no_preview;
        try {
            columns_ =
                compute_plot_columns(*recording_, *index_, preview_ != nullptr ? *preview_ : no_preview, range_, width);
        } catch (const std::exception& failure) {
            // A failed read leaves an empty plot. The columns still count as up to date below, so
            // the read is not tried again, nor the failure reported, at every repaint; the next
            // refresh or range change tries anew.
            columns_ = PlotColumns();
            emit read_failed(QString::fromLocal8Bit(failure.what()));
        }
    }
    columns_width_ = width;
    columns_stale_ = false;
}

QImage PlotWidget::picture() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    // Rendering updates the cached columns, which this const method has to allow.
    const_cast<PlotWidget*>(this)->render_view(painter, size());
    return image;
}

void PlotWidget::render_view(QPainter& painter, const QSize& size) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QRect area = plot_area(size);
    update_columns(area.width());
    const int n = columns_.channels;
    if (n == 0) {
        painter.setPen(Qt::darkGray);
        painter.drawText(area, Qt::AlignCenter, recording_ == nullptr ? tr("Open a recording (Ctrl+O)") : QString());
        return;
    }
    // An area 412 pixels high with 3 channels gives (412 - 12) / 3 = 133 pixels per lane; the
    // lower limit is 4.
    const int lane_height = std::max((area.height() - lane_gap * (n - 1)) / n, 4);
    for (int c = 0; c < n; ++c) {
        QRect lane(area.left(), area.top() + c * (lane_height + lane_gap), area.width(), lane_height);
        draw_lane(painter, c, lane);
    }
    // Gaps across every lane.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [x, gap] : columns_.gaps) {
        // Gap positions are in columns and may be fractional or outside the view; they are rounded
        // to a pixel and dropped when outside.
        const int px = area.left() + static_cast<int>(std::lround(x));
        if (px < area.left() || px > area.right()) continue;
        painter.setPen(QPen(gap_colour, 1, Qt::DashLine));
        painter.drawLine(px, area.top(), px, area.bottom());
        painter.setPen(gap_colour.darker(150));
        painter.drawText(px + 3, area.top() + 12, QString::fromStdString(gap_label(gap)));
    }
    // The first stream's start, when it is in view and its clock is known.
    if (clock_ != nullptr && range_.first() <= 0.0) {
        if (auto start = clock_->clock_us(0)) {
            painter.setPen(gap_colour.darker(150));
            painter.drawText(
                area.left() + 3, area.top() + 12,
                tr("stream started %1").arg(QString::fromStdString(local_clock_text(*start, true, false))));
        }
    }
    draw_axis(painter, area);
    draw_legend(painter, area);
}

void PlotWidget::set_range_without_flows(bool without) {
    // The setting only changes the value range chosen in `draw_lane`, not the columns.
    without_flows_ = without;
    update();
}

// What the marks mean, in the top right corner of the plot.
void PlotWidget::draw_legend(QPainter& painter, const QRect& area) {
    struct Entry {
        QString text;
        QColor colour;
        bool line;
    };
    std::vector<Entry> entries;
    // Jumps are marked only against thresholds, so without any the entry would explain nothing.
    if (!thresholds_.values.empty()) entries.push_back({tr("jump"), jump_colour, true});
    entries.push_back({tr("overflow"), overflow_colour, false});
    entries.push_back({tr("underflow"), underflow_colour, false});
    entries.push_back({tr("gap"), gap_colour, true});
    const QFontMetrics metrics = painter.fontMetrics();
    // The sum uses the same 18 + text + 10 per entry as the step of `x` in the drawing loop below;
    // change both together or the entries no longer fit the box.
    int width = 8;
    for (const Entry& entry : entries)
        width += 18 + metrics.horizontalAdvance(entry.text) + 10;
    const int height = metrics.height() + 6;
    QRect box(area.right() - width - 4, area.top() + 2, width, height);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(200, 200, 200));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRect(box);
    painter.setBrush(Qt::NoBrush);
    int x = box.left() + 6;
    const int middle = box.center().y();
    for (const Entry& entry : entries) {
        if (entry.line) {
            painter.setPen(QPen(entry.colour, 1, entry.colour == gap_colour ? Qt::DashLine : Qt::SolidLine));
            painter.drawLine(x + 6, box.top() + 3, x + 6, box.bottom() - 3);
        } else {
            painter.fillRect(x + 3, middle - 3, 7, 7, entry.colour);
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(x + 16, box.top(), width, height), Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        x += 18 + metrics.horizontalAdvance(entry.text) + 10;
    }
}

void PlotWidget::draw_lane(QPainter& painter, int channel, const QRect& lane) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(225, 225, 225));
    painter.drawRect(lane.adjusted(0, 0, -1, -1));
    float low = 0.0f, high = 0.0f;
    const bool any = columns_.value_range(channel, low, high, without_flows_);
    double bottom = low, top = high;
    // A constant channel has no height to scale by. A constant 5 gets 4 to 6 here and 3.9 to 6.1
    // with the margin, which also keeps `y_of` from dividing by zero.
    if (!(top > bottom)) {
        bottom -= 1.0;
        top += 1.0;
    }
    const double margin = (top - bottom) * 0.05;
    bottom -= margin;
    top += margin;
    // Pixels count downwards: `bottom` lands on the lane's last row and `top` on its first.
    auto y_of = [&](double v) {
        return lane.bottom() - static_cast<int>(std::lround((v - bottom) / (top - bottom) * (lane.height() - 1)));
    };
    // Labels: name, top and bottom value.
    painter.setPen(Qt::black);
    const auto index = static_cast<std::size_t>(channel);
    // Labels that were set go before the recording's own names; a channel beyond the labels falls
    // back to its name.
    const QString name = index < labels_.size()  ? QString::fromStdString(labels_[index])
                         : recording_ != nullptr ? QString::fromStdString(recording_->channel_names()[index])
                                                 : QString();
    QRect label(2, lane.top(), left_margin - 6, lane.height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name); // "[unit]" below the name
    if (any) {
        painter.setPen(Qt::darkGray);
        // The labels give the range's true ends, without the margin added for drawing.
        painter.drawText(label, Qt::AlignRight | Qt::AlignTop, number_text(high));
        painter.drawText(label, Qt::AlignRight | Qt::AlignBottom, number_text(low));
    }
    // Values beyond the range (left-out flows) are cut at the lane's edges.
    painter.save();
    // Two pixels wider on each side than the lane, leaving room for the marks that reach past a
    // column at the edges.
    painter.setClipRect(lane.adjusted(-2, 0, 2, 1));
    const QColor colour = trace_colours[channel % std::size(trace_colours)];
    const QColor rough = colour.lighter(160);
    // With less than one sample per column, points are joined by lines; otherwise each column gets
    // a vertical bar from its smallest to its largest value.
    const bool sparse = columns_.samples_per_column < 1.0;
    const bool threshold = thresholds_.tests(channel);
    const double limit = threshold ? thresholds_.values[channel] : 0.0;
    int previous_x = -1;
    int previous_low = 0, previous_high = 0;
    for (int x = 0; x < columns_.width; ++x) {
        const ChannelStats& cell = columns_.cell(x, channel);
        const int px = lane.left() + x;
        // A column's marks are painted before its trace, so the trace stays visible on top of
        // them.
        if (threshold && cell.jumps_above(limit)) {
            painter.setPen(jump_colour);
            painter.drawLine(px, lane.top(), px, lane.bottom());
        }
        if (cell.flags & ChannelStats::has_overflow) painter.fillRect(px - 1, lane.top(), 3, 5, overflow_colour);
        if (cell.flags & ChannelStats::has_underflow)
            painter.fillRect(px - 1, lane.bottom() - 4, 3, 5, underflow_colour);
        // `previous_x` is kept across empty columns: joined lines bridge them, while bars, which
        // need the direct neighbour, leave them blank.
        if (cell.empty()) continue;
        const int y_low = y_of(cell.min);
        const int y_high = y_of(cell.max);
        painter.setPen(columns_.sources[x] == ColumnSource::preview ? rough : colour);
        if (sparse) {
            if (previous_x >= 0) {
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.drawLine(lane.left() + previous_x, previous_low, px, y_low);
                painter.setRenderHint(QPainter::Antialiasing, false);
            }
            // Dots appear once samples lie more than five columns apart.
            if (columns_.samples_per_column < 0.2) painter.drawEllipse(QPoint(px, y_low), 2, 2);
        } else {
            // Reach over to the column before, so the trace has no breaks.
            int from = y_high, to = y_low;
            // If the column before covered rows 40 to 50 and this one covers 60 to 70, the bar
            // runs from 40 to 70.
            if (previous_x >= 0 && previous_x == x - 1) {
                from = std::min(from, previous_low);
                to = std::max(to, previous_high);
            }
            painter.drawLine(px, from, px, to);
        }
        previous_x = x;
        previous_low = y_low;
        previous_high = y_high;
    }
    painter.restore();
}

std::string PlotWidget::gap_label(const Gap& gap) const {
    // Only a new stream has a start worth naming; other gaps, or a stream whose clock time is
    // unknown, get the general text.
    if (gap.kind != GapKind::new_stream || clock_ == nullptr) return gap_text(gap);
    const std::optional<int64_t> start = clock_->clock_us(gap.before_sample);
    if (!start) return gap_text(gap);
    return "new stream, started " + local_clock_text(*start, true, false);
}

void PlotWidget::set_clock(const RecordingClock* clock, std::vector<std::string> labels) {
    // The clock is not owned and may be null, which turns clock labels off.
    clock_ = clock;
    labels_ = std::move(labels);
    update();
}

void PlotWidget::draw_axis(QPainter& painter, const QRect& area) {
    painter.setPen(Qt::black);
    painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);
    // Past this point the span is positive and the index exists, which the step and the tick
    // labels rely on.
    if (range_.span() <= 0.0 || index_ == nullptr) return;
    const bool times = index_->has_times();
    // Clock-time labels when both ends of the view have a clock time: local
    // time, with the date when the view crosses midnight, with milliseconds
    // when it spans less than a minute.
    std::optional<int64_t> first_clock, last_clock;
    if (clock_ != nullptr) {
        first_clock = clock_->clock_us(static_cast<uint64_t>(std::max(range_.first(), 0.0)));
        // The end of the range is exclusive, so the last visible sample is one before it; the
        // limit at 0 keeps the conversion to unsigned valid.
        last_clock = clock_->clock_us(static_cast<uint64_t>(std::max(range_.last() - 1.0, 0.0)));
    }
    const bool clock = first_clock && last_clock;
    const bool dated = clock && different_local_dates(*first_clock, *last_clock);
    const bool fine = clock && *last_clock - *first_clock < 60000000;
    // Clock labels are wider and get 150 pixels each instead of 120: an area of 900 pixels asks
    // for 6 ticks rather than 7.
    const double step = nice_step(range_.span(), std::max(area.width() / (clock ? 150 : 120), 2));
    // The first multiple of the step inside the view: from sample 250 with step 200 it is 400.
    // Ticks thus stay on the same samples while panning.
    const double first_tick = std::ceil(range_.first() / step) * step;
    for (double s = first_tick; s <= range_.last(); s += step) {
        const int px = area.left() + static_cast<int>((s - range_.first()) / range_.span() * area.width());
        painter.drawLine(px, area.bottom() + 1, px, area.bottom() + 5);
        QString text = QString::number(static_cast<qulonglong>(s));
        // A tick between two ends with known clock times may still have none; it then falls back
        // to the recorded time, if there is one.
        const std::optional<int64_t> at = clock ? clock_->clock_us(static_cast<uint64_t>(s)) : std::nullopt;
        if (at) {
            text += "  " + QString::fromStdString(local_clock_text(*at, dated, fine));
        } else if (times) {
            if (auto t = index_->sample_time(static_cast<uint64_t>(s))) text += QString("  %1 s").arg(*t, 0, 'f', 3);
        }
        painter.drawText(px + 2, area.bottom() + 18, text);
    }
    painter.drawText(2, area.bottom() + 18, clock ? tr("sample, clock") : times ? tr("sample, time") : tr("sample"));
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render_view(painter, size());
}

void PlotWidget::wheelEvent(QWheelEvent* event) {
    const QRect area = plot_area(size());
    // The pointer's place across the plot, 0 at the left edge and 1 at the right, is handed to
    // `zoom` along with the factor.
    const double fraction = (event->position().x() - area.left()) / std::max(area.width(), 1);
    // Qt counts 120 units for a usual wheel notch. Two notches forward zoom by 1.25 × 1.25 =
    // 1.5625, one back by 0.8; finer wheels give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0.0) zoom(std::pow(1.25, steps), fraction);
    event->accept();
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        drag_x_ = event->position().x();
        setCursor(Qt::ClosedHandCursor);
    }
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
    const QRect area = plot_area(size());
    if (dragging_) {
        const double dx = event->position().x() - drag_x_;
        // Moved along with every event, so each pan covers only the distance since the last one.
        drag_x_ = event->position().x();
        // The minus makes the signal follow the hand: dragging 90 pixels right on a 900 pixel plot
        // pans by -0.1, towards earlier samples.
        if (dx != 0.0) pan(-dx / std::max(area.width(), 1));
    }
    // Worked out after the pan, so the reported sample matches the range now in effect; -1 reports
    // a pointer outside the plot.
    const double fraction = (event->position().x() - area.left()) / std::max(area.width(), 1);
    if (fraction >= 0.0 && fraction <= 1.0)
        emit cursor_moved(range_.first() + fraction * range_.span());
    else
        emit cursor_moved(-1.0);
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
    }
}

void PlotWidget::mouseDoubleClickEvent(QMouseEvent*) {
    show_all();
}

void PlotWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    // Equal is taken as plus too, as both share a key on many keyboards and Shift is then not
    // needed.
    case Qt::Key_Equal:
        zoom(2.0, 0.5);
        break;
    case Qt::Key_Minus:
        zoom(0.5, 0.5);
        break;
    case Qt::Key_Left:
        pan(-0.25);
        break;
    case Qt::Key_Right:
        pan(0.25);
        break;
    case Qt::Key_Home:
        show_all();
        break;
    default:
        // Unhandled keys go to the base class and skip the `accept` below, so a parent widget can
        // still use them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlotWidget::leaveEvent(QEvent*) {
    // No move event follows once the pointer has left, so the last position would otherwise remain
    // on display.
    emit cursor_moved(-1.0);
}

} // namespace viewer
