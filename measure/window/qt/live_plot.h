#pragma once
// LivePlot: the running stream drawn with Qt Charts, every sample of it.
// On the window's timer it takes the buckets the analysis thread left in
// the session's PlotFeed (the smallest and largest value of each series per
// millisecond) into a PlotHistory and draws each series as the band from
// its minimum to its maximum in every pixel column, so a single-sample
// spike shows at every span. Series are named NAME [UNIT] as the
// configuration names their channels; the legend hides and shows them.
// The stream channels' values are shown from the start; moving averages
// and computed channels wait in the legend, and the analysis thread feeds
// a series only while it is shown. Over- and underflows are marked. The user can
// pause, zoom (wheel, Shift+wheel for values) and pan (drag); a double
// click or Resume returns to the live span. A cursor reads time and values.
// Spans finer than the buckets are drawn from the rows themselves (the
// last seconds of every series at full rate, PlotSamples): a dot per row
// and the line between them; where the rows are no longer kept, a note in
// the plot says that the history is coarser than the span. The time axis
// reads seconds since the stream's start or the clock time, with as many
// decimals as the span needs. The series share one value axis, or each
// shown series gets a lane of its own with its own value axis and unit
// (PlotLanes); the lanes share the time axis.
// It only reads the feed; the files never depend on it.

#include "measure/analysis/plot_feed.h"
#include "measure/analysis/plot_history.h"
#include "measure/analysis/plot_samples.h"
#include "measure/window/qt/plot_lanes.h"

#include <QWidget>

#include <utility>
#include <vector>

class PlotView;
class QCategoryAxis;
class QAbstractAxis;
class QChart;
class QCheckBox;
class QComboBox;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;

class LivePlot : public QWidget {
    Q_OBJECT
public:
    explicit LivePlot(QWidget* parent = nullptr);
    ~LivePlot() override;

    // Window thread: takes every waiting bucket, then redraws (unless
    // paused). Returns the buckets taken.
    int take_buckets(PlotFeed& feed);
    // One bucket of the stream `layout` describes (a new stream starts over).
    void take(const PlotLayout& layout, const PlotBucket& bucket);
    // One row at full rate of the stream shown (values per layout series).
    void take_row(double time, const float* values);

    // The spans offered, in seconds; the combo selects one of them and
    // returns to the live view.
    static const std::vector<int>& spans();
    void set_span(int seconds);
    int span() const { return span_seconds_; }

    // Pause freezes the view (buckets are still taken); resume returns to
    // the live span with the value axis following the data.
    void pause();
    void resume();
    bool paused() const { return !live_; }
    // Zoom by `factor` (< 1 zooms in) around `at` of the time or value axis; pan by `by` (chart values).
    // With lanes, `at` and `by` are heights on the chart and the lane at
    // `at` (or where the last drag began) zooms or pans its own values.
    void zoom_time(double factor, double at);
    void zoom_value(double factor, double at);
    void pan(QPointF by);
    // Pauses and shows the times [begin, end].
    void show_time_range(double begin, double end);

    // The cursor at time t, value v: the readout names the values of each shown series there.
    void move_cursor(double t, double v);
    QString cursor_text() const;

    // The time axis in local clock time (HH:MM:SS.mmm) instead of seconds since the start.
    void set_clock_time(bool clock);
    bool clock_time() const { return clock_time_; }
    QStringList time_labels() const;
    // One lane per shown series, each with its own value axis, instead of one shared value axis.
    void set_lanes(bool lanes);
    bool lanes() const { return lanes_on_; }
    const PlotLanes& lane_geometry() const { return lanes_; }
    QStringList lane_labels() const;
    // Whether the view is drawn from single rows; the note shown when the
    // history is coarser than the span (empty when it is not).
    bool drawing_rows() const { return drawing_rows_; }
    QString coarse_note() const;
    const PlotSamples& samples() const { return samples_; }

    // What is shown (for tests and the readout).
    int series_count() const { return static_cast<int>(lines_.size()); }
    QString series_label(int s) const;
    bool series_visible(int s) const;
    void set_series_visible(int s, bool visible);
    // The largest and smallest value drawn of series s (in its own values,
    // also with lanes), or false when it draws nothing.
    bool drawn_extremes(int s, double& low, double& high) const;
    std::pair<double, double> time_range() const;
    std::pair<double, double> value_range() const;
    int overflow_marks() const;
    int underflow_marks() const;
    QChart* chart() const { return chart_; }
    PlotView* view() const { return view_; }
    const PlotHistory& history() const { return history_; }

private:
    void start_stream(const PlotLayout& layout);
    void clear_series();
    void connect_legend();
    void toggle_from_legend(QObject* series);
    void show_marker_state(QObject* series);
    void redraw();
    void scale_and_draw();
    void draw_columns();
    void draw_rows();
    void draw_strokes(const PlotColumns& columns);
    void draw_marks();
    const PlotColumns& shown_columns() const { return drawing_rows_ ? row_columns_ : columns_; }
    void update_time_labels();
    void update_coarse_note(bool coarse);
    void update_value_axis();
    bool data_extremes(int s, double& low, double& high) const;
    void update_lanes();
    void update_lane_axis();
    QAbstractAxis* shown_value_axis() const;
    double chart_y(int s, double value) const { return lanes_on_ ? lanes_.to_chart(s, value) : value; }
    void update_pause_button();
    int plot_columns() const;

    QComboBox* span_box_ = nullptr;
    QCheckBox* clock_box_ = nullptr;
    QCheckBox* lanes_box_ = nullptr;
    QGraphicsSimpleTextItem* coarse_note_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QLabel* cursor_label_ = nullptr;
    QLabel* note_label_ = nullptr;
    PlotView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QCategoryAxis* time_axis_ = nullptr;
    QValueAxis* value_axis_ = nullptr;
    QCategoryAxis* lane_axis_ = nullptr; // the value axis with lanes
    std::vector<QLineSeries*> lines_;    // one per layout series
    QScatterSeries* overflow_series_ = nullptr;
    QScatterSeries* underflow_series_ = nullptr;

    PlotHistory history_;
    PlotColumns columns_; // from the history: what is drawn, unless drawn from rows
    PlotSamples samples_;
    PlotColumns row_columns_; // from the rows, while drawing_rows_
    std::size_t rows_in_view_ = 0;
    bool drawing_rows_ = false;
    bool clock_time_ = false;
    bool lanes_on_ = false;
    PlotLanes lanes_;
    std::vector<bool> lane_fixed_; // per series: its lane's values were zoomed or panned
    int pan_series_ = -1;          // with lanes: the series whose lane the drag began in
    int span_seconds_ = 10;
    bool live_ = true;
    bool value_follows_ = true; // the value axis follows the data
    double view_begin_ = 0.0;   // the time axis while not live
    double view_end_ = 10.0;
    bool cursor_shown_ = false;
    double cursor_time_ = 0.0;
    double cursor_value_ = 0.0;
};
