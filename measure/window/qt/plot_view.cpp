/*
 * Translates mouse events in the view into chart values and hands them to the owner's handlers.
 * Only the cursor line and the drag state are kept here; zooming and panning change the axes
 * through the owner, so value_at() can give a different value for the same pixel after a handler
 * has run. Handlers may be unset, and each is tested before it is called.
 */
#include "measure/window/qt/plot_view.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QMouseEvent>
#include <QPen>
#include <QWheelEvent>

#include <cmath>

PlotView::PlotView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    // Without tracking, move events come only while a button is held, and the cursor line would
    // not follow a free pointer.
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    // As a child of the chart, the line uses chart coordinates and is deleted with the chart. The
    // high z value set below draws it above the curves.
    cursor_line_ = new QGraphicsLineItem(chart);
    cursor_line_->setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0, Qt::DotLine));
    cursor_line_->setZValue(100.0);
    cursor_line_->hide();
}

QPointF PlotView::value_at(QPointF view_position) const {
    // Goes from view to scene to chart to axis values; the position is first rounded to a whole
    // pixel.
    return chart()->mapToValue(chart()->mapFromScene(mapToScene(view_position.toPoint())));
}

bool PlotView::inside_plot(QPointF view_position) const {
    return chart()->plotArea().contains(chart()->mapFromScene(mapToScene(view_position.toPoint())));
}

void PlotView::place_cursor(double t) {
    const QRectF area = chart()->plotArea();
    // Only x matters here; the 0.0 merely completes the point. The test below also hides the line
    // when the mapping gives no finite number.
    const QPointF at = chart()->mapToPosition(QPointF(t, 0.0));
    if (!std::isfinite(at.x()) || at.x() < area.left() || at.x() > area.right()) {
        cursor_line_->hide();
        return;
    }
    cursor_line_->setLine(at.x(), area.top(), at.x(), area.bottom());
    cursor_line_->show();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0 || !handlers_.zoom) {
        event->ignore();
        return;
    }
    // One wheel notch is 120: +120 gives 0.8, +240 gives 0.64 and -120 gives 1.25, so a notch back
    // undoes a notch forward.
    const double factor = std::pow(0.8, steps / 120.0);
    handlers_.zoom(factor, value_at(event->position()), (event->modifiers() & Qt::ShiftModifier) != 0);
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && inside_plot(event->position())) {
        dragging_ = true;
        drag_from_ = value_at(event->position());
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    // A drag goes on outside the plot area too, and the cursor handlers stay silent until it ends.
    if (dragging_) {
        const QPointF to = value_at(event->position());
        if (handlers_.pan) handlers_.pan(drag_from_, to);
        // After the pan the same values lie under the pointer again.
        drag_from_ = value_at(event->position());
        event->accept();
        return;
    }
    if (inside_plot(event->position())) {
        if (handlers_.cursor) handlers_.cursor(value_at(event->position()));
    } else {
        cursor_line_->hide();
        if (handlers_.cursor_left) handlers_.cursor_left();
    }
    QChartView::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && handlers_.back_to_live) {
        dragging_ = false;
        handlers_.back_to_live();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void PlotView::leaveEvent(QEvent* event) {
    cursor_line_->hide();
    if (handlers_.cursor_left) handlers_.cursor_left();
    QChartView::leaveEvent(event);
}
