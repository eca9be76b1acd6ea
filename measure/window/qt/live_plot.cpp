/*
 * Draws a stream's series as a live chart that the user can pause, zoom, pan and split into lanes.
 * take_buckets() moves summary buckets into history_ and single rows into samples_; the first
 * bucket of a new stream rebuilds the lines through start_stream(). redraw() settles the time
 * range, condenses it to about one column per pixel, chooses between history columns and kept
 * rows, and ends in scale_and_draw(), which fits the value ranges before placing points. Gestures
 * change the stored ranges and come back through redraw(). While live_ is false the view stands
 * still, but data is still collected.
 */
#include "measure/window/qt/live_plot.h"

#include "measure/analysis/plot_time_ticks.h"
#include "measure/window/qt/in_window_combo_box.h"
#include "measure/window/qt/plot_view.h"
#include "measure/window/qt/qt_text.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QScatterSeries>
#include <QSet>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// start_stream() picks from these with a modulo of 10, so the number of entries and that divisor
// must agree.
const QColor trace_colors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                               QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                               QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                               QColor(0x17, 0xbe, 0xcf)};
constexpr double shortest_time_range = 1e-4; // seconds a zoom may go down to
constexpr int default_columns = 600;         // before the chart has been laid out
constexpr int time_ticks_wanted = 5;
constexpr double row_marker_size = 5.0; // the dot of a single row

// Six significant digits keep labels short: 0.1234567 reads 0.123457, and 1234567 turns into
// 1.23457e+06.
QString number_text(double value) {
    return QString::number(value, 'g', 6);
}

// The finite part of a column's [low, high]; false when neither end is finite or the series has no value there.
bool finite_extremes(float low, float high, double& from, double& to) {
    // low > high marks a column without a value. An infinite end is replaced by the other one, so
    // [-inf, 3] becomes 3 to 3; two NaN ends pass this test and fail the last one.
    if (low > high) return false;
    from = std::isfinite(low) ? low : high;
    to = std::isfinite(high) ? high : low;
    return std::isfinite(from) && std::isfinite(to);
}

} // namespace

const std::vector<int>& LivePlot::spans() {
    static const std::vector<int> offered = {2, 5, 10, 30, 60};
    return offered;
}

LivePlot::LivePlot(QWidget* parent) : QWidget(parent) {
    span_box_ = new InWindowComboBox(this);
    span_box_->setObjectName(QStringLiteral("plot_span"));
    for (int seconds : spans())
        span_box_->addItem(QStringLiteral("last %1 s").arg(seconds), seconds);
    // Index 2 is the 10 s entry of spans().
    span_box_->setCurrentIndex(2);
    // activated comes from the user's choice and not from setCurrentIndex(), so set_span() can
    // move the selection without being called again.
    connect(span_box_, &QComboBox::activated, this,
            [this](int index) { set_span(span_box_->itemData(index).toInt()); });
    pause_button_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_button_->setObjectName(QStringLiteral("plot_pause"));
    pause_button_->setToolTip(
        QStringLiteral("Freeze the plot. Wheel: zoom time, Shift+wheel: zoom values, drag: pan, double click: live"));
    connect(pause_button_, &QPushButton::clicked, this, [this] {
        if (paused()) {
            resume();
        } else {
            pause();
        }
    });

    clock_box_ = new QCheckBox(QStringLiteral("Clock time"), this);
    clock_box_->setObjectName(QStringLiteral("plot_clock_time"));
    clock_box_->setToolTip(
        QStringLiteral("Read the time axis as the local clock time instead of seconds since the start"));
    connect(clock_box_, &QCheckBox::toggled, this, [this](bool on) { set_clock_time(on); });
    lanes_box_ = new QCheckBox(QStringLiteral("One lane per channel"), this);
    lanes_box_->setObjectName(QStringLiteral("plot_lanes"));
    lanes_box_->setToolTip(QStringLiteral(
        "Give every shown series a lane of its own with its own value axis, instead of one shared axis"));
    connect(lanes_box_, &QCheckBox::toggled, this, [this](bool on) { set_lanes(on); });

    chart_ = new QChart();
    chart_->setTitle(QStringLiteral("Stream channels, every sample"));
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    // A category axis lets update_time_labels() put any text at any value, which clock times at
    // round steps need; a plain value axis would label evenly divided numbers.
    time_axis_ = new QCategoryAxis(chart_);
    time_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    time_axis_->setTitleText(QStringLiteral("seconds since stream start"));
    time_axis_->setRange(0.0, span_seconds_);
    value_axis_ = new QValueAxis(chart_);
    value_axis_->setTitleText(QStringLiteral("value"));
    value_axis_->setRange(-1.0, 1.0);
    chart_->addAxis(time_axis_, Qt::AlignBottom);
    chart_->addAxis(value_axis_, Qt::AlignLeft);
    lane_axis_ = new QCategoryAxis(chart_);
    lane_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    lane_axis_->setTitleText(QStringLiteral("one lane per series"));
    lane_axis_->setRange(0.0, 1.0);
    // Both value axes sit on the left, but one is hidden at a time. The series are attached to the
    // visible one, and set_lanes() swaps them.
    chart_->addAxis(lane_axis_, Qt::AlignLeft);
    lane_axis_->hide();

    // The two mark series are made once and live across streams, while the lines are deleted and
    // rebuilt by start_stream().
    overflow_series_ = new QScatterSeries();
    overflow_series_->setName(QStringLiteral("overflow"));
    overflow_series_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    overflow_series_->setMarkerSize(9.0);
    overflow_series_->setColor(QColor(0xd0, 0x00, 0x00));
    overflow_series_->setBorderColor(QColor(0x70, 0x00, 0x00));
    underflow_series_ = new QScatterSeries();
    underflow_series_->setName(QStringLiteral("underflow"));
    underflow_series_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    underflow_series_->setMarkerSize(8.0);
    underflow_series_->setColor(QColor(0x00, 0x40, 0xd0));
    underflow_series_->setBorderColor(QColor(0x00, 0x20, 0x70));
    // A series can attach only to axes of the chart it belongs to, so addSeries() has to come
    // before attachAxis().
    for (QScatterSeries* marks : {overflow_series_, underflow_series_}) {
        chart_->addSeries(marks);
        marks->attachAxis(time_axis_);
        marks->attachAxis(value_axis_);
    }

    coarse_note_ = new QGraphicsSimpleTextItem(chart_);
    coarse_note_->setBrush(QColor(0x90, 0x30, 0x00));
    coarse_note_->setZValue(10.0);
    coarse_note_->hide();

    view_ = new PlotView(chart_, this);
    view_->setObjectName(QStringLiteral("plot_view"));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(560, 300);
    PlotView::Handlers handlers;
    handlers.zoom = [this](double factor, QPointF at, bool value_axis) {
        if (value_axis) {
            zoom_value(factor, at.y());
        } else {
            zoom_time(factor, at.x());
        }
    };
    // Remembers the lane the movement came from, so that pan() shifts that series. from - to moves
    // the range against the drag: dragging from 5 s to 6 s shifts the view by -1 s, towards
    // earlier times.
    handlers.pan = [this](QPointF from, QPointF to) {
        pan_series_ = lanes_.series_at(from.y());
        pan(from - to);
    };
    handlers.back_to_live = [this] { resume(); };
    handlers.cursor = [this](QPointF at) { move_cursor(at.x(), at.y()); };
    // With the flag cleared, redraw() no longer renews the cursor's text.
    handlers.cursor_left = [this] {
        cursor_shown_ = false;
        cursor_label_->setText(QString());
    };
    view_->set_handlers(std::move(handlers));

    cursor_label_ = new QLabel(this);
    cursor_label_->setObjectName(QStringLiteral("plot_cursor"));
    cursor_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursor_label_->setWordWrap(true);
    note_label_ = new QLabel(this);
    note_label_->setObjectName(QStringLiteral("plot_note"));
    note_label_->hide();

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Live plot, span:"), this));
    top->addWidget(span_box_);
    top->addWidget(pause_button_);
    top->addWidget(clock_box_);
    top->addWidget(lanes_box_);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addWidget(cursor_label_);
    layout->addWidget(note_label_);
    connect_legend();
    update_time_labels();
}

LivePlot::~LivePlot() = default;

void LivePlot::set_clock_time(bool clock) {
    clock_time_ = clock;
    // setChecked() emits toggled, which calls this method again with the same value; the
    // comparison ends the recursion there. A click on the box arrives with the state already
    // matching.
    if (clock_box_->isChecked() != clock) clock_box_->setChecked(clock);
    time_axis_->setTitleText(clock ? QStringLiteral("local time") : QStringLiteral("seconds since stream start"));
    update_time_labels();
}

QStringList LivePlot::time_labels() const {
    return time_axis_->categoriesLabels();
}

// The labels at round steps of the range shown, as many decimals as the step needs.
void LivePlot::update_time_labels() {
    // The old labels must go first, because the axis refuses a label it already holds and takes
    // new ones only at rising values.
    for (const QString& label : time_axis_->categoriesLabels())
        time_axis_->remove(label);
    const double begin = time_axis_->min();
    const double end = time_axis_->max();
    // The start value is the lower bound of the first category. append() accepts only values above
    // it, which is why a tick exactly at the left edge is left out below.
    time_axis_->setStartValue(begin);
    for (const TimeTick& tick :
         time_ticks(begin, end, time_ticks_wanted, clock_time_, history_.layout().start_wall_seconds)) {
        if (tick.value > begin) time_axis_->append(to_qstring(tick.label), tick.value);
    }
    time_axis_->setRange(begin, end); // appending may widen it
}

QString LivePlot::coarse_note() const {
    return coarse_note_->isVisible() ? coarse_note_->text() : QString();
}

void LivePlot::update_coarse_note(bool coarse) {
    if (!coarse) {
        coarse_note_->hide();
        return;
    }
    // One level up multiplies the bucket width by level_factor. With a factor of 4, for example, 1
    // ms buckets would be 16 ms wide at level 2. columns_.level is that of the last history query,
    // so the query has to come before this call.
    const double width = history_.layout().bucket_seconds * std::pow(PlotHistory::level_factor, columns_.level);
    coarse_note_->setText(
        QStringLiteral("History coarser than this span here: %1 ms per step; single samples are kept for the last %2 s")
            .arg(QString::number(width * 1000.0, 'g', 4),
                 QString::number(samples_.empty() ? 0.0 : samples_.last_time() - samples_.first_time(), 'f', 1)));
    // The plot area moves when the axis labels change their width, so the note is placed anew on
    // each showing.
    const QRectF area = chart_->plotArea();
    coarse_note_->setPos(area.left() + 6.0, area.top() + 4.0);
    coarse_note_->show();
}

void LivePlot::set_span(int seconds) {
    span_seconds_ = std::max(1, seconds);
    // A span that the box does not offer gives -1 and leaves the selection as it is; the plot
    // still uses the span.
    const int index = span_box_->findData(span_seconds_);
    if (index >= 0) span_box_->setCurrentIndex(index);
    resume();
}

void LivePlot::pause() {
    // Gestures call this every time; the early return keeps a view that is already paused from
    // being overwritten. The range is taken from the axis, which has a valid one even before the
    // first redraw().
    if (!live_) return;
    view_begin_ = time_axis_->min();
    view_end_ = time_axis_->max();
    live_ = false;
    update_pause_button();
}

void LivePlot::resume() {
    live_ = true;
    // Going live also gives up value ranges set by hand, both on the shared axis and in the lanes,
    // so that they follow the data again.
    value_follows_ = true;
    lane_fixed_.assign(lane_fixed_.size(), false);
    update_pause_button();
    redraw();
}

void LivePlot::update_pause_button() {
    pause_button_->setText(live_ ? QStringLiteral("Pause") : QStringLiteral("Resume"));
}

void LivePlot::zoom_time(double factor, double at) {
    pause();
    // The point under the mouse keeps its place: a range of 0 to 10 zoomed by 0.5 at 4 becomes 2
    // to 7.
    const double begin = at + (view_begin_ - at) * factor;
    const double end = at + (view_end_ - at) * factor;
    // The negated comparison also turns away NaN. A refused zoom keeps the old range, but the plot
    // stays paused.
    if (!(end - begin >= shortest_time_range) || !std::isfinite(begin) || !std::isfinite(end)) return;
    view_begin_ = begin;
    view_end_ = end;
    redraw();
}

void LivePlot::show_time_range(double begin, double end) {
    // Tested before pause(), so a refused range leaves a live plot live.
    if (!std::isfinite(begin) || !std::isfinite(end) || !(end - begin >= shortest_time_range)) return;
    pause();
    view_begin_ = begin;
    view_end_ = end;
    redraw();
}

void LivePlot::zoom_value(double factor, double at) {
    pause();
    if (lanes_on_) {
        // In lanes the height is a chart position and not a value; it selects the series and is
        // then converted to that series' own scale. Outside the lanes there is nothing to zoom.
        const int s = lanes_.series_at(at);
        if (s < 0) return;
        const double value = lanes_.from_chart(s, at);
        const double low = value + (lanes_.low(s) - value) * factor;
        const double high = value + (lanes_.high(s) - value) * factor;
        if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) return;
        lanes_.set_range(s, low, high);
        // Without this mark update_lanes() would fit the lane to its data again in the redraw()
        // below and undo the zoom.
        lane_fixed_[static_cast<std::size_t>(s)] = true;
        redraw();
        return;
    }
    // Stops scale_and_draw() from refitting the shared axis; resume() and set_lanes() turn the
    // fitting on again.
    value_follows_ = false;
    const double low = at + (value_axis_->min() - at) * factor;
    const double high = at + (value_axis_->max() - at) * factor;
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) return;
    value_axis_->setRange(low, high);
    redraw();
}

void LivePlot::pan(QPointF by) {
    if (!std::isfinite(by.x()) || !std::isfinite(by.y())) return;
    pause();
    view_begin_ += by.x();
    view_end_ += by.x();
    if (by.y() != 0.0 && lanes_on_) {
        // Prefers the lane that the drag handler noted and falls back to the one under the cursor.
        // The lane test that follows leaves out a series without a lane, such as one hidden since.
        const int s = pan_series_ >= 0 ? pan_series_ : lanes_.series_at(cursor_value_);
        if (lanes_.lane_of(s) >= 0) {
            // Chart heights to the lane's own values.
            const double shift = lanes_.from_chart(s, by.y()) - lanes_.from_chart(s, 0.0);
            lanes_.set_range(s, lanes_.low(s) + shift, lanes_.high(s) + shift);
            lane_fixed_[static_cast<std::size_t>(s)] = true;
        }
    } else if (by.y() != 0.0) {
        value_follows_ = false;
        value_axis_->setRange(value_axis_->min() + by.y(), value_axis_->max() + by.y());
    }
    redraw();
}

void LivePlot::clear_series() {
    for (QLineSeries* line : lines_) {
        // removeSeries() hands ownership back from the chart, so the line has to be deleted here.
        chart_->removeSeries(line);
        delete line;
    }
    lines_.clear();
}

void LivePlot::start_stream(const PlotLayout& layout) {
    clear_series();
    history_.reset(layout);
    // Both stores are set to the same stream here; take_row() and take_buckets() compare the two
    // and keep no rows when they differ.
    samples_.reset(layout.stream, static_cast<int>(layout.series.size()), layout.row_seconds);
    // Marks last in the legend.
    for (QScatterSeries* marks : {overflow_series_, underflow_series_})
        chart_->removeSeries(marks);
    std::vector<QColor> channel_color(layout.series.size());
    int values = 0;
    for (std::size_t s = 0; s < layout.series.size(); ++s) {
        const PlotSeries& series = layout.series[s];
        // Only value series advance the colour counter. A series of another kind starts with the
        // next palette colour and keeps it if no earlier series has its channel.
        QColor color = trace_colors[values % 10];
        if (series.kind == PlotSeriesKind::value) {
            ++values;
        } else {
            // Looks at earlier series only, so a channel's value series has to precede its
            // companions in the layout. The last match gives the colour, darkened by a factor of
            // 1.4.
            for (std::size_t v = 0; v < s; ++v) {
                if (layout.series[v].channel == series.channel) color = channel_color[v].darker(140);
            }
        }
        channel_color[s] = color;
        auto* line = new QLineSeries();
        line->setName(to_qstring(series.label()));
        line->setPen(series.kind == PlotSeriesKind::value ? QPen(color, 1.0) : QPen(color, 2.0, Qt::DashLine));
        line->setMarkerSize(row_marker_size);
        chart_->addSeries(line);
        line->attachAxis(time_axis_);
        // Follows the current mode, so that a new stream stays in lanes when the user had chosen
        // them.
        line->attachAxis(shown_value_axis());
        // The rest waits in the legend until asked for (and is fed from then on).
        line->setVisible(series.shown);
        lines_.push_back(line);
    }
    for (QScatterSeries* marks : {overflow_series_, underflow_series_}) {
        // Adding the marks after the lines puts them at the end of the legend. Having been taken
        // out of the chart, they need their axes attached again.
        chart_->addSeries(marks);
        marks->attachAxis(time_axis_);
        marks->attachAxis(shown_value_axis());
    }
    // The flags are indexed by series and would apply to the wrong lanes if they were carried over
    // from the previous stream.
    lane_fixed_.assign(layout.series.size(), false);
    connect_legend();
    if (layout.left_out > 0) {
        note_label_->setText(QStringLiteral("%1 further series are not plotted (at most %2).")
                                 .arg(layout.left_out)
                                 .arg(max_plot_series));
        note_label_->show();
    } else {
        note_label_->hide();
    }
    // A new stream starts live even when the user had paused the previous one.
    live_ = true;
    value_follows_ = true;
    update_pause_button();
}

void LivePlot::connect_legend() {
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        // Keeps to one connection per marker when this runs again. With two, a click would toggle
        // the series twice and seem to do nothing.
        disconnect(marker, nullptr, this, nullptr);
        QObject* series = marker->series();
        connect(marker, &QLegendMarker::clicked, this, [this, series] { toggle_from_legend(series); });
        show_marker_state(series);
    }
}

// The value axis (or the lanes) for what is shown, then the series from rows
// or from columns, whichever the last view chose.
void LivePlot::scale_and_draw() {
    // The ranges come before the points: in lanes the points are stored as chart heights, which
    // depend on the range of each lane.
    if (lanes_on_) {
        update_lanes();
    } else if (value_follows_) {
        update_value_axis();
    }
    if (drawing_rows_) {
        draw_rows();
    } else {
        draw_columns();
    }
}

void LivePlot::toggle_from_legend(QObject* series) {
    auto* abstract = qobject_cast<QAbstractSeries*>(series);
    if (abstract == nullptr) return;
    abstract->setVisible(!abstract->isVisible());
    show_marker_state(series);
    scale_and_draw();
}

// A hidden series keeps its legend entry, greyed, so that it can be shown again.
void LivePlot::show_marker_state(QObject* series) {
    auto* abstract = qobject_cast<QAbstractSeries*>(series);
    if (abstract == nullptr) return;
    for (QLegendMarker* marker : chart_->legend()->markers(abstract)) {
        // The chart hides a marker together with its series; shown again, it remains there to be
        // clicked.
        marker->setVisible(true);
        QColor label = chart_->legend()->labelColor();
        label.setAlphaF(abstract->isVisible() ? 1.0 : 0.4);
        marker->setLabelBrush(QBrush(label));
        QBrush brush = marker->brush();
        QColor fill = brush.color();
        fill.setAlphaF(abstract->isVisible() ? 1.0 : 0.25);
        brush.setColor(fill);
        marker->setBrush(brush);
    }
}

QString LivePlot::series_label(int s) const {
    return s >= 0 && s < series_count() ? lines_[static_cast<std::size_t>(s)]->name() : QString();
}

bool LivePlot::series_visible(int s) const {
    return s >= 0 && s < series_count() && lines_[static_cast<std::size_t>(s)]->isVisible();
}

void LivePlot::set_series_visible(int s, bool visible) {
    // The toggle flips the state instead of setting it, so a series already in the wanted state
    // must be left alone.
    if (s < 0 || s >= series_count() || series_visible(s) == visible) return;
    toggle_from_legend(lines_[static_cast<std::size_t>(s)]);
}

void LivePlot::take(const PlotLayout& layout, const PlotBucket& bucket) {
    // A bucket of another stream starts the plot anew if the feed's layout belongs to that same
    // stream. If the layout has already moved on, the bucket cannot be interpreted and is dropped.
    if (bucket.stream != history_.layout().stream) {
        if (layout.stream != bucket.stream) return; // left over from an earlier stream
        start_stream(layout);
    }
    history_.add(bucket);
}

void LivePlot::take_row(double time, const float* values) {
    if (samples_.stream() == history_.layout().stream) samples_.add(time, values);
}

int LivePlot::take_buckets(PlotFeed& feed) {
    int taken = 0;
    PlotBucket bucket;
    // Buckets come before rows: the first bucket of a new stream runs start_stream(), and without
    // that the new stream's rows would fail the comparison below and be thrown away.
    while (feed.pop(bucket)) {
        ++taken;
        take(feed.layout(), bucket);
    }
    feed.ask_for_samples();
    PlotSampleRing& rows = feed.samples();
    // The number of series has to match as well as the stream, because add() receives a bare
    // pointer to one row's values.
    if (rows.stream() == history_.layout().stream && rows.series() == samples_.series()) {
        rows.take_all([this](double time, const float* values) { samples_.add(time, values); });
    } else {
        rows.take_all([](double, const float*) {}); // of a stream not shown (yet)
    }
    // A paused view is not redrawn, although its data has been stored and appears on resume().
    if (taken > 0 && live_) redraw();
    // Bit s stands for series s: with series 0 and 2 visible the mask is 5. The 64 bits set the
    // limit for the number of series.
    uint64_t shown = 0;
    for (int s = 0; s < series_count(); ++s) {
        if (series_visible(s)) shown |= uint64_t{1} << s;
    }
    // Reported on each call, so a change made in the legend reaches the feed with the next one.
    feed.set_wanted(history_.layout().stream, shown);
    return taken;
}

int LivePlot::plot_columns() const {
    const int width = static_cast<int>(chart_->plotArea().width());
    // A plot area under 50 pixels gives no useful count, so 600 is used; 4000 caps the work on
    // very wide windows.
    return width >= 50 ? std::min(width, 4000) : default_columns;
}

namespace {
// True when at least two columns hold rows.
bool two_columns_with_rows(const PlotColumns& columns) {
    int found = 0;
    for (int c = 0; c < columns.count() && found < 2; ++c)
        found += columns.has_rows(c) ? 1 : 0;
    return found >= 2;
}
} // namespace

void LivePlot::redraw() {
    if (live_) {
        // Until the stream is longer than the span, the view stays at its beginning: with a 10 s
        // span, a last time of 3 s shows 0 to 10, and one of 12.5 s shows 2.5 to 12.5.
        view_end_ = std::max(history_.last_time(), static_cast<double>(span_seconds_));
        view_begin_ = view_end_ - span_seconds_;
    }
    history_.columns(view_begin_, view_end_, plot_columns(), columns_);
    // A slow stream (a reading a minute or an hour) has at most one reading
    // in any span offered: the live view then shows every reading kept.
    if (live_ && !two_columns_with_rows(columns_) && !history_.empty() && history_.first_time() < view_begin_) {
        // The widened range lasts for this drawing only. The next live redraw() begins with the
        // span again and returns to it once two columns hold rows.
        view_begin_ = history_.first_time();
        history_.columns(view_begin_, view_end_, plot_columns(), columns_);
    }
    time_axis_->setRange(view_begin_, view_end_);
    // Has to follow setRange(), since the labels are computed from the range on the axis.
    update_time_labels();
    // Buckets wider than a column draw steps where the signal has none: the
    // rows themselves then, while they are kept.
    const int count = plot_columns();
    const double column_seconds = (view_end_ - view_begin_) / count;
    const double level_width = history_.layout().bucket_seconds * std::pow(PlotHistory::level_factor, columns_.level);
    // With 10 s across 600 columns a column is about 16.7 ms wide, so buckets of 20 ms are coarse
    // and those of 10 ms are not. The small factor keeps equal widths from counting as coarse
    // through rounding.
    const bool coarse = !history_.empty() && level_width > column_seconds * 1.000001;
    // Rows are used only when they reach back to the left edge of the view, or to the start of the
    // history if that is later. Otherwise the left part of the plot would be empty although the
    // history covers it.
    drawing_rows_ =
        coarse && !samples_.empty() && samples_.first_time() <= std::max(view_begin_, history_.first_time());
    // The returned number of rows decides in draw_rows() between single points and strokes;
    // row_columns_ receives the same rows condensed to columns.
    if (drawing_rows_) rows_in_view_ = sample_columns(samples_, view_begin_, view_end_, count, row_columns_);
    update_coarse_note(coarse && !drawing_rows_);
    scale_and_draw();
    // The chart has changed beneath a resting mouse, so the cursor's text is made again for the
    // same position.
    if (cursor_shown_) move_cursor(cursor_time_, cursor_value_);
}

void LivePlot::draw_columns() {
    // draw_rows() may have switched the dots on for an earlier view.
    for (QLineSeries* line : lines_)
        line->setPointsVisible(false);
    draw_strokes(columns_);
    draw_marks();
}

// Few rows in view: every row is a point of the line, a dot where they lie
// far enough apart; more rows than columns: strokes as from the history.
void LivePlot::draw_rows() {
    const int count = plot_columns();
    if (rows_in_view_ > static_cast<std::size_t>(count)) {
        for (QLineSeries* line : lines_)
            line->setPointsVisible(false);
        draw_strokes(row_columns_);
        draw_marks();
        return;
    }
    // One row beyond each end, so the line reaches the edges.
    std::size_t from = samples_.first_at_or_after(view_begin_);
    if (from > 0) --from;
    std::size_t to = samples_.first_at_or_after(view_end_);
    // `to` is exclusive, so the step takes in the first row at or after the right edge.
    if (to < samples_.size()) ++to;
    // Dots need three columns per row on average: with 600 columns they appear for up to 200 rows.
    const bool dots = rows_in_view_ * 3 <= static_cast<std::size_t>(count);
    for (int s = 0; s < series_count() && s < samples_.series(); ++s) {
        QList<QPointF> points;
        for (std::size_t i = from; i < to; ++i) {
            const float v = samples_.value(i, s);
            // A value that is not finite adds no point, so the line runs straight from the
            // neighbour before it to the one after.
            if (std::isfinite(v)) points.append(QPointF(samples_.time(i), chart_y(s, v)));
        }
        QLineSeries* line = lines_[static_cast<std::size_t>(s)];
        line->setPointsVisible(dots);
        line->replace(points);
    }
    draw_marks();
}

// Each column is drawn as a vertical stroke from its minimum to its
// maximum, joined to the next column at the nearer end.
void LivePlot::draw_strokes(const PlotColumns& columns) {
    for (int s = 0; s < series_count() && s < columns.series; ++s) {
        QList<QPointF> points;
        // Remembers at which end the last stroke stopped, so that the next one begins at the same
        // end. Columns of 1 to 3 and 2 to 5 give the points 1, 3, 5, 2.
        bool at_high = false;
        for (int c = 0; c < columns.count(); ++c) {
            double low = 0.0;
            double high = 0.0;
            if (!columns.has_rows(c) || !finite_extremes(columns.low_of(c, s), columns.high_of(c, s), low, high)) {
                continue;
            }
            const double t = columns.time[static_cast<std::size_t>(c)];
            low = chart_y(s, low);
            high = chart_y(s, high);
            // A column with a single value needs one point and leaves the direction as it was.
            if (low == high) {
                points.append(QPointF(t, low));
            } else if (at_high) {
                points.append(QPointF(t, high));
                points.append(QPointF(t, low));
                at_high = false;
            } else {
                points.append(QPointF(t, low));
                points.append(QPointF(t, high));
                at_high = true;
            }
        }
        lines_[static_cast<std::size_t>(s)]->replace(points);
    }
}

// Marks at the extreme of the stream channel's value in that column of the history.
void LivePlot::draw_marks() {
    const PlotLayout& layout = history_.layout();
    QList<QPointF> overflows;
    QList<QPointF> underflows;
    for (int s = 0; s < series_count() && s < columns_.series; ++s) {
        const PlotSeries& series = layout.series[static_cast<std::size_t>(s)];
        // Overflow counts belong to stream channels, so a series without a stream position has
        // none to show. Hidden series are skipped, or their marks would float without a line.
        if (series.kind != PlotSeriesKind::value || series.stream_position < 0 || !series_visible(s)) continue;
        const auto j = static_cast<std::size_t>(series.stream_position);
        const auto stream = static_cast<std::size_t>(columns_.stream_channels);
        for (int c = 0; c < columns_.count(); ++c) {
            double low = 0.0;
            double high = 0.0;
            if (!columns_.has_rows(c) || !finite_extremes(columns_.low_of(c, s), columns_.high_of(c, s), low, high)) {
                continue;
            }
            const double t = columns_.time[static_cast<std::size_t>(c)];
            // The counts lie column after column, one per stream channel: with 4 channels, column
            // 3 and position 2 use cell 3 * 4 + 2 = 14.
            const std::size_t cell = static_cast<std::size_t>(c) * stream + j;
            if (columns_.overflows[cell] > 0) overflows.append(QPointF(t, chart_y(s, high)));
            if (columns_.underflows[cell] > 0) underflows.append(QPointF(t, chart_y(s, low)));
        }
    }
    // Replaced even when the new lists are empty, which removes the marks of the previous view.
    overflow_series_->replace(overflows);
    underflow_series_->replace(underflows);
}

void LivePlot::update_value_axis() {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    QString unit;
    bool one_unit = true;
    const PlotLayout& layout = history_.layout();
    for (int s = 0; s < series_count() && s < shown_columns().series; ++s) {
        if (!series_visible(s)) continue;
        const QString this_unit = to_qstring(layout.series[static_cast<std::size_t>(s)].unit);
        // The first unit found becomes the axis title; a different one later makes it \"value\".
        // Units count even for a visible series without data in view.
        if (unit.isEmpty()) {
            unit = this_unit;
        } else if (unit != this_unit) {
            one_unit = false;
        }
        double from = 0.0;
        double to = 0.0;
        if (!data_extremes(s, from, to)) continue;
        low = any ? std::min(low, from) : from;
        high = any ? std::max(high, to) : to;
        any = true;
    }
    value_axis_->setTitleText(one_unit && !unit.isEmpty() ? unit : QStringLiteral("value"));
    // With nothing to measure, the axis keeps its last range.
    if (!any) return;
    // A margin of 5 per cent, but at least 1, so a flat trace still gets a range with some height.
    // 0 to 100 becomes -5 to 105, and 2.0 to 2.1 becomes 1 to 4, before the axis rounds to nice
    // numbers.
    const double margin = std::max(1.0, (high - low) * 0.05);
    value_axis_->setRange(std::floor(low - margin), std::ceil(high + margin));
    value_axis_->applyNiceNumbers();
}

// The smallest and largest value of series s in the columns drawn.
bool LivePlot::data_extremes(int s, double& low, double& high) const {
    // low and high are written only if some column has a finite value, so callers must test the
    // result before using them.
    const PlotColumns& shown = shown_columns();
    if (s < 0 || s >= shown.series) return false;
    bool any = false;
    for (int c = 0; c < shown.count(); ++c) {
        double from = 0.0;
        double to = 0.0;
        if (!shown.has_rows(c) || !finite_extremes(shown.low_of(c, s), shown.high_of(c, s), from, to)) continue;
        low = any ? std::min(low, from) : from;
        high = any ? std::max(high, to) : to;
        any = true;
    }
    return any;
}

QAbstractAxis* LivePlot::shown_value_axis() const {
    return lanes_on_ ? static_cast<QAbstractAxis*>(lane_axis_) : static_cast<QAbstractAxis*>(value_axis_);
}

void LivePlot::set_lanes(bool lanes) {
    // When the box differs, setChecked() comes back here through toggled and the inner call does
    // the whole switch; the outer one then finds lanes_on_ already set and returns.
    if (lanes_box_->isChecked() != lanes) lanes_box_->setChecked(lanes);
    if (lanes == lanes_on_) return;
    // shown_value_axis() depends on lanes_on_, so the old axis has to be fetched before the flag
    // changes and the new one after it.
    QAbstractAxis* from = shown_value_axis();
    lanes_on_ = lanes;
    QAbstractAxis* to = shown_value_axis();
    // Goes through the chart's own list, so that the overflow and underflow marks change axis
    // together with the lines.
    for (QAbstractSeries* series : chart_->series()) {
        series->detachAxis(from);
        series->attachAxis(to);
    }
    from->hide();
    to->show();
    // Ranges set by hand do not carry over to the other mode; a paused time range does.
    lane_fixed_.assign(lane_fixed_.size(), false);
    value_follows_ = true;
    redraw();
}

// One lane per shown series; each lane that the user has not zoomed or
// panned follows its data.
void LivePlot::update_lanes() {
    std::vector<bool> shown(static_cast<std::size_t>(series_count()));
    for (int s = 0; s < series_count(); ++s)
        shown[static_cast<std::size_t>(s)] = series_visible(s);
    lanes_.assign(shown);
    if (lane_fixed_.size() < shown.size()) lane_fixed_.resize(shown.size(), false);
    for (int s = 0; s < series_count(); ++s) {
        double low = 0.0;
        double high = 0.0;
        // Hidden lanes, lanes fixed by the user and series without data in view are not refitted.
        if (!shown[static_cast<std::size_t>(s)] || lane_fixed_[static_cast<std::size_t>(s)] ||
            !data_extremes(s, low, high)) {
            continue;
        }
        // A constant value would give a range without height. 200 is widened to 190 to 210, and 0
        // to -0.5 to 0.5.
        if (!(high > low)) {
            const double half = std::max(std::abs(high) * 0.05, 0.5);
            low -= half;
            high += half;
        }
        lanes_.set_range(s, low, high);
    }
    update_lane_axis();
}

// The lower and upper end of each lane's range, with the series' unit.
void LivePlot::update_lane_axis() {
    for (const QString& label : lane_axis_->categoriesLabels())
        lane_axis_->remove(label);
    lane_axis_->setStartValue(0.0);
    // Two lanes may both end at the same value and unit. The later label then gets zero-width
    // spaces appended, which makes it a different string that looks the same.
    QSet<QString> used;
    const auto add = [&](double value, const QString& unit, double height) {
        QString label = number_text(value);
        if (!unit.isEmpty()) label += QStringLiteral(" ") + unit;
        // The axis takes each label once; lanes may share one.
        while (used.contains(label))
            label += QChar(0x200B);
        used.insert(label);
        lane_axis_->append(label, height);
    };
    const PlotLayout& layout = history_.layout();
    // From the bottom lane up: the axis takes its labels in rising order.
    for (int s = series_count() - 1; s >= 0; --s) {
        if (lanes_.lane_of(s) < 0) continue;
        const QString unit = static_cast<std::size_t>(s) < layout.series.size()
                                 ? to_qstring(layout.series[static_cast<std::size_t>(s)].unit)
                                 : QString();
        add(lanes_.low(s), unit, lanes_.bottom_of(s));
        add(lanes_.high(s), unit, lanes_.top_of(s));
    }
    // A lane is one unit high; the minimum of 1 keeps the range from collapsing when no series is
    // shown.
    lane_axis_->setRange(0.0, std::max(1, lanes_.count()));
}

QStringList LivePlot::lane_labels() const {
    return lane_axis_->categoriesLabels();
}

void LivePlot::move_cursor(double t, double v) {
    cursor_shown_ = true;
    // The position is kept in chart coordinates, so redraw() can call this again without a mouse
    // event.
    cursor_time_ = t;
    cursor_value_ = v;
    view_->place_cursor(t);
    cursor_label_->setText(cursor_text());
}

QString LivePlot::cursor_text() const {
    if (!cursor_shown_) return QString();
    const PlotColumns& shown = shown_columns();
    QString text = QStringLiteral("t %1 s, ").arg(QString::number(cursor_time_, 'f', 4));
    if (lanes_on_) {
        const int lane = lanes_.series_at(cursor_value_);
        if (lane >= 0) {
            text += series_label(lane) + QStringLiteral(" lane, value ") +
                    number_text(lanes_.from_chart(lane, cursor_value_));
        }
    } else {
        text += QStringLiteral("value ") + number_text(cursor_value_);
    }
    // Without a column to read from, the text ends after the cursor's own position.
    const int c = shown.nearest(cursor_time_);
    if (c < 0) return text;
    for (int s = 0; s < series_count() && s < shown.series; ++s) {
        double low = 0.0;
        double high = 0.0;
        if (!series_visible(s) || !finite_extremes(shown.low_of(c, s), shown.high_of(c, s), low, high)) continue;
        text += QStringLiteral(" | ") + series_label(s) + QStringLiteral(": ") + number_text(low);
        // A column that merges several rows may hold a range, read as \"3.2 to 3.9\"; a single
        // value is written once.
        if (high != low) text += QStringLiteral(" to ") + number_text(high);
    }
    return text;
}

bool LivePlot::drawn_extremes(int s, double& low, double& high) const {
    if (s < 0 || s >= series_count()) return false;
    // Measures the points held by the line itself, so it tells what was drawn, including the row
    // beyond each edge that draw_rows() adds.
    const QList<QPointF> points = lines_[static_cast<std::size_t>(s)]->points();
    if (points.isEmpty()) return false;
    low = points.front().y();
    high = low;
    for (const QPointF& point : points) {
        low = std::min(low, point.y());
        high = std::max(high, point.y());
    }
    // In lanes the points are chart heights and have to be turned back into the series' own
    // values.
    if (lanes_on_) {
        low = lanes_.from_chart(s, low);
        high = lanes_.from_chart(s, high);
    }
    return true;
}

std::pair<double, double> LivePlot::time_range() const {
    return {time_axis_->min(), time_axis_->max()};
}
std::pair<double, double> LivePlot::value_range() const {
    return {value_axis_->min(), value_axis_->max()};
}
int LivePlot::overflow_marks() const {
    return static_cast<int>(overflow_series_->count());
}
int LivePlot::underflow_marks() const {
    return static_cast<int>(underflow_series_->count());
}
