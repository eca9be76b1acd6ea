#pragma once
// PlotWidget: draws a recording, one lane per channel, from the columns of
// its view: the min/max of each pixel column, jumps above the thresholds
// (red), overflows (orange, at the top of the lane) and underflows (blue, at
// the bottom), gaps (grey, with their text), each stream's start with its
// clock time and clock-time labels when the recording is described. The wheel zooms around the
// mouse, dragging pans, the keys + - Left Right Home do the same.

#include "viewer/markers.h"
#include "viewer/plot_columns.h"
#include "viewer/preview.h"
#include "viewer/recording.h"
#include "viewer/recording_clock.h"
#include "viewer/recording_index.h"
#include "viewer/view_range.h"

#include <QWidget>

#include <memory>

namespace viewer {

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);

    // What to show; all must outlive the widget or the next call.
    void set_recording(const Recording* recording, std::shared_ptr<const RecordingIndex> index, const Preview* preview);
    void set_thresholds(const JumpThresholds& thresholds);
    // Each lane's value range without over- and underflow values (see PlotColumns::value_range).
    void set_range_without_flows(bool without);
    bool range_without_flows() const { return without_flows_; }
    // The lanes' labels and the clock times of the descriptions (null:
    // none); the clock must outlive the widget or the next call.
    void set_clock(const RecordingClock* clock, std::vector<std::string> labels);
    // The index has grown: fetch the columns again.
    void refresh();

    ViewRange& range() { return range_; }
    const ViewRange& range() const { return range_; }
    void set_range(double first, double span);
    void zoom(double factor, double fraction);
    void pan(double fraction);
    void show_all();

    // Draws the view into `painter` over `size` (the widget, a PNG, a bench).
    void render_view(QPainter& painter, const QSize& size);
    QImage picture() const;

    const PlotColumns& columns() const { return columns_; }
    // The plot area inside a widget of `size`: lanes, without the labels.
    static QRect plot_area(const QSize& size);

signals:
    // The mouse is over sample `sample` (or left the plot: -1).
    void cursor_moved(double sample);
    void range_changed();
    // The samples of the view could not be read from the files.
    void read_failed(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void update_columns(int width);
    void draw_lane(QPainter& painter, int channel, const QRect& lane);
    void draw_axis(QPainter& painter, const QRect& area);
    void draw_legend(QPainter& painter, const QRect& area);
    // A gap's text; a stream's start with its clock time when it has one.
    std::string gap_label(const Gap& gap) const;

    const Recording* recording_ = nullptr;
    std::shared_ptr<const RecordingIndex> index_;
    const Preview* preview_ = nullptr;
    const RecordingClock* clock_ = nullptr;
    std::vector<std::string> labels_;
    JumpThresholds thresholds_;
    ViewRange range_;
    PlotColumns columns_;
    bool columns_stale_ = true;
    int columns_width_ = -1;
    bool without_flows_ = false;
    bool dragging_ = false;
    double drag_x_ = 0.0;
};

} // namespace viewer
