#pragma once
// PlotView: the chart view of the live plot with its mouse: the wheel zooms
// the time axis around the pointer (with Shift the value axis), dragging
// with the left button pans both axes, a double click returns to the live
// view, and moving the pointer over the plot area moves a cursor line and
// reports the time and value under it. It only turns the mouse into calls
// of its owner; the owner decides what the axes show.

#include <QChartView>

#include <functional>

class QGraphicsLineItem;

class PlotView : public QChartView {
public:
    struct Handlers {
        std::function<void(double factor, QPointF at, bool value_axis)> zoom; // factor < 1 zooms in
        std::function<void(QPointF from, QPointF to)> pan;                    // chart values
        std::function<void()> back_to_live;
        std::function<void(QPointF at)> cursor; // chart values
        std::function<void()> cursor_left;
    };
    PlotView(QChart* chart, QWidget* parent);
    void set_handlers(Handlers handlers) { handlers_ = std::move(handlers); }
    // Puts the cursor line at time `t` (hidden when the time is outside the plot area).
    void place_cursor(double t);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointF value_at(QPointF view_position) const;
    bool inside_plot(QPointF view_position) const;

    Handlers handlers_;
    QGraphicsLineItem* cursor_line_ = nullptr;
    bool dragging_ = false;
    QPointF drag_from_; // chart values under the pointer where the drag began
};
