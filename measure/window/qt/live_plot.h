#pragma once
// LivePlot: the last seconds of every stream channel's value and moving
// average, drawn with Qt Charts. It takes the points that the analysis
// thread left in MeasureDlg's PlotFeed (one per block) when the window's
// timer asks it to, keeps the longest span it offers, and draws the span
// chosen in its combo. It only reads the feed; the files never depend on it.

#include "measure/analysis/plot_feed.h"

#include <QWidget>

#include <array>
#include <deque>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QValueAxis;

class LivePlot : public QWidget {
    Q_OBJECT
public:
    explicit LivePlot(QWidget* parent = nullptr);
    ~LivePlot() override;

    // Window thread: takes every waiting point, then redraws. Returns the points taken.
    int take_points(PlotFeed& feed);
    // The spans offered, in seconds; the combo selects one of them.
    static const std::vector<int>& spans();
    void set_span(int seconds);
    int span() const { return span_seconds_; }

    // What is drawn now (for tests).
    int channel_count() const { return static_cast<int>(channels_.size()); }
    int visible_points(int position) const;
    QChart* chart() const { return chart_; }

private:
    struct Trace {
        int channel = 0;
        QLineSeries* value = nullptr;
        QLineSeries* mav = nullptr;
    };
    void start_channels(const PlotPoint& point);
    void redraw();

    QComboBox* span_box_ = nullptr;
    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* time_axis_ = nullptr;
    QValueAxis* value_axis_ = nullptr;
    std::vector<Trace> channels_;
    std::deque<PlotPoint> points_;      // the last points, at most the longest span
    double last_time_ = -1.0;
    int span_seconds_ = 10;
};
