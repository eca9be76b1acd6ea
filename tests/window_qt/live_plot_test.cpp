// The live plot with values that a derived channel can give: infinite and
// undefined values (a division by zero) are left out, and the value axis
// keeps following the finite values around them.
#include "measure/window/qt/live_plot.h"

#include <QChart>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(LivePlotTest, InfiniteAndUndefinedValuesAreLeftOutAndTheAxisFollowsTheRest) {
    LivePlot plot;
    PlotFeed feed;
    PlotPoint point;
    point.n = 1;
    point.channels[0] = 1;
    const float infinite = std::numeric_limits<float>::infinity();
    const float undefined = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {100.0f, infinite, 150.0f, -infinite, 200.0f};
    const float mavs[] = {undefined, 120.0f, 140.0f, undefined, 180.0f};
    for (int i = 0; i < 5; ++i) {
        point.time = 0.1 * (i + 1);
        point.value[0] = values[i];
        point.mav[0] = mavs[i];
        ASSERT_TRUE(feed.push(point));
    }
    EXPECT_EQ(plot.take_points(feed), 5);
    EXPECT_EQ(plot.visible_points(0), 3);
    const auto axes = plot.chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 1);
    const auto* axis = qobject_cast<QValueAxis*>(axes[0]);
    ASSERT_NE(axis, nullptr);
    EXPECT_TRUE(std::isfinite(axis->min()) && std::isfinite(axis->max()));
    EXPECT_LE(axis->min(), 100.0);
    EXPECT_GE(axis->max(), 200.0);
    EXPECT_GT(axis->min(), 0.0);   // follows the values, not the axis it started with
}

} // namespace
