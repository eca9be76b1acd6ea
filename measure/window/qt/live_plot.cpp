#include "measure/window/qt/live_plot.h"

#include "measure/acquisition/drdaq_device.h"
#include "measure/window/control_ids.h"
#include "measure/window/qt/in_window_combo_box.h"
#include "measure/window/qt/qt_text.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor trace_colors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                               QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                               QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                               QColor(0x17, 0xbe, 0xcf)};

bool same_channels(const PlotPoint& a, const PlotPoint& b) {
    return a.n == b.n && std::equal(a.channels.begin(), a.channels.begin() + a.n, b.channels.begin());
}

} // namespace

const std::vector<int>& LivePlot::spans() {
    static const std::vector<int> offered = {2, 5, 10, 30, 60};
    return offered;
}

LivePlot::LivePlot(QWidget* parent) : QWidget(parent) {
    span_box_ = new InWindowComboBox(this);
    span_box_->setObjectName(QStringLiteral("plot_span"));
    for (int seconds : spans()) span_box_->addItem(QStringLiteral("last %1 s").arg(seconds), seconds);
    span_box_->setCurrentIndex(2);
    connect(span_box_, &QComboBox::activated, this, [this](int index) { set_span(span_box_->itemData(index).toInt()); });

    chart_ = new QChart();
    chart_->setTitle(QStringLiteral("Stream channels: value and moving average"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    time_axis_ = new QValueAxis(chart_);
    time_axis_->setTitleText(QStringLiteral("seconds since stream start"));
    time_axis_->setLabelFormat(QStringLiteral("%.1f"));
    time_axis_->setRange(0.0, span_seconds_);
    value_axis_ = new QValueAxis(chart_);
    value_axis_->setTitleText(QStringLiteral("value"));
    value_axis_->setRange(-1.0, 1.0);
    chart_->addAxis(time_axis_, Qt::AlignBottom);
    chart_->addAxis(value_axis_, Qt::AlignLeft);

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(360, 240);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Live plot, span:"), this));
    top->addWidget(span_box_);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
}

LivePlot::~LivePlot() = default;

void LivePlot::set_span(int seconds) {
    span_seconds_ = std::max(1, seconds);
    const int index = span_box_->findData(span_seconds_);
    if (index >= 0) span_box_->setCurrentIndex(index);
    redraw();
}

void LivePlot::start_channels(const PlotPoint& point) {
    for (Trace& trace : channels_) {
        chart_->removeSeries(trace.value);
        chart_->removeSeries(trace.mav);
        delete trace.value;
        delete trace.mav;
    }
    channels_.clear();
    points_.clear();
    for (int k = 0; k < point.n; ++k) {
        Trace trace;
        trace.channel = point.channels[static_cast<std::size_t>(k)];
        const QString name = to_qstring(sensor_name(trace.channel));
        const QColor color = trace_colors[k % 10];
        trace.value = new QLineSeries();
        trace.value->setName(name);
        trace.value->setPen(QPen(color, 1.0));
        trace.mav = new QLineSeries();
        trace.mav->setName(name + QStringLiteral(" MAV"));
        trace.mav->setPen(QPen(color.darker(140), 2.5, Qt::DashLine));
        for (QLineSeries* series : {trace.value, trace.mav}) {
            chart_->addSeries(series);
            series->attachAxis(time_axis_);
            series->attachAxis(value_axis_);
        }
        channels_.push_back(trace);
    }
}

int LivePlot::take_points(PlotFeed& feed) {
    int taken = 0;
    PlotPoint point;
    while (feed.pop(point)) {
        ++taken;
        // A new stream starts its clock at 0 and may have other channels.
        if (points_.empty() || point.time < last_time_ || !same_channels(point, points_.back())) {
            start_channels(point);
        }
        points_.push_back(point);
        last_time_ = point.time;
    }
    const double keep = spans().back();
    while (!points_.empty() && points_.front().time < last_time_ - keep) points_.pop_front();
    if (taken > 0) redraw();
    return taken;
}

int LivePlot::visible_points(int position) const {
    if (position < 0 || position >= channel_count()) return 0;
    return static_cast<int>(channels_[static_cast<std::size_t>(position)].value->count());
}

void LivePlot::redraw() {
    const double end = std::max(last_time_, static_cast<double>(span_seconds_));
    const double begin = end - span_seconds_;
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    // A derived channel may be infinite or undefined (a division by zero):
    // such a point is left out and does not stretch the axis.
    const auto add = [&](QList<QPointF>& line, double time, double y) {
        if (!std::isfinite(y)) return;
        line.append(QPointF(time, y));
        low = any ? std::min(low, y) : y;
        high = any ? std::max(high, y) : y;
        any = true;
    };
    for (std::size_t k = 0; k < channels_.size(); ++k) {
        QList<QPointF> values;
        QList<QPointF> mavs;
        for (const PlotPoint& point : points_) {
            if (point.time < begin) continue;
            add(values, point.time, point.value[k]);
            add(mavs, point.time, point.mav[k]);
        }
        channels_[k].value->replace(values);
        channels_[k].mav->replace(mavs);
    }
    time_axis_->setRange(begin, end);
    if (any) {
        const double margin = std::max(1.0, (high - low) * 0.05);
        value_axis_->setRange(std::floor(low - margin), std::ceil(high + margin));
        value_axis_->applyNiceNumbers();
    }
}
