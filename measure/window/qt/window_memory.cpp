#include "measure/window/qt/window_memory.h"

#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/measure_window.h"

#include <QSettings>

#include <algorithm>

namespace {
const char* const geometry_key = "window/geometry";
const char* const span_key = "plot/span_seconds";
const char* const clock_time_key = "plot/clock_time";
const char* const lanes_key = "plot/lanes";
} // namespace

void restore_window_memory(MeasureWindow& window, QSettings& settings) {
    const QByteArray geometry = settings.value(geometry_key).toByteArray();
    if (!geometry.isEmpty()) window.restoreGeometry(geometry);
    bool number = false;
    const int span = settings.value(span_key).toInt(&number);
    const auto& offered = LivePlot::spans();
    if (number && std::find(offered.begin(), offered.end(), span) != offered.end()) window.plot().set_span(span);
    window.plot().set_clock_time(settings.value(clock_time_key, false).toBool());
    window.plot().set_lanes(settings.value(lanes_key, false).toBool());
}

void save_window_memory(const MeasureWindow& window, QSettings& settings) {
    settings.setValue(geometry_key, window.saveGeometry());
    settings.setValue(span_key, window.plot().span());
    settings.setValue(clock_time_key, window.plot().clock_time());
    settings.setValue(lanes_key, window.plot().lanes());
    settings.sync();
}
