// The live plot: a replayed signal with a single-sample spike and over- and
// underflows, streamed through the real window on the simulated unit, shows
// the spike and the marks at every span; the legend hides and shows series;
// pause, wheel zoom, drag and double click change what is shown; the cursor
// reads time and values; infinite and undefined values are left out; a
// replayed sine zoomed to 20 samples draws those samples; the time labels
// never read alike; a span finer than what is kept says so.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/plot_view.h"

#include <QChart>
#include <QCheckBox>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace {

using LivePlotWindowTest = WindowFixture;

TEST_F(LivePlotWindowTest, AReplayedSingleSampleSpikeAndTheFlowsShowAtEverySpan) {
    // 200000 samples at 10 us (2 s): 100 everywhere but sample 150000.
    {
        std::ofstream replay(folder / "spike.txt");
        for (int k = 0; k < 200000; ++k)
            replay << (k == 150000 ? 25000 : 100) << '\n';
    }
    const std::string config =
        "ENTRY_COMMON=\"Spike\"\n    MEASUREMENT_INTERVAL=\"10\"\n"
        "ENTRY_CHANNEL=\"1\"\n    TYPE=\"1\" ACTION=\"1\" NAME=\"probe\" UNIT=\"mV\" JUMP_THRESHOLD=\"99999\"\n"
        "ENTRY_CHANNEL=\"2\"\n    TYPE=\"1\" ACTION=\"1\" NAME=\"supply\" UNIT=\"counts\" JUMP_THRESHOLD=\"99999\"\n";
    // Channel 2 is over the range at sample 59999 and 179999, under it at 119999.
    open(config,
         "samples=200000; ch1=replay(" + (folder / "spike.txt").string() + ",1); ch2=const(100)+burst(60000,1,0)");
    click(4);
    ASSERT_EQ(text(1008), "30");
    ASSERT_TRUE(run_until([&] { return dlg->session().counters().points_worked_up.load() >= 200000; }, 20000))
        << dlg->session().counters().points_worked_up.load();
    ASSERT_TRUE(run_until([&] { return window->plot().history().last_time() > 1.5; }));
    click(5);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    QApplication::processEvents();

    LivePlot& plot = window->plot();
    ASSERT_EQ(plot.series_count(), 2); // no MAV configured
    EXPECT_EQ(plot.series_label(0), QStringLiteral("probe [mV]"));
    EXPECT_EQ(plot.series_label(1), QStringLiteral("supply [counts]"));
    for (bool lanes : {false, true}) {
        plot.set_lanes(lanes);
        for (int span : LivePlot::spans()) {
            SCOPED_TRACE("span " + std::to_string(span) + (lanes ? " lanes" : " shared"));
            plot.set_span(span);
            double low = 0.0;
            double high = 0.0;
            ASSERT_TRUE(plot.drawn_extremes(0, low, high));
            EXPECT_NEAR(high, 25000.0, 1e-6);
            EXPECT_NEAR(low, 100.0, 1e-6);
            EXPECT_GE(plot.overflow_marks(), 2);
            EXPECT_GE(plot.underflow_marks(), 1);
            // The axis (with lanes: the supply's own) takes in the overflow.
            EXPECT_GE(lanes ? plot.lane_geometry().high(1) : plot.value_range().second, 32767.0);
            EXPECT_NEAR(plot.time_range().second - plot.time_range().first, span, 1e-9);
        }
    }
}

// A noise-free 2 Hz sine at 100 us, zoomed in to 20 rows: the line goes
// through exactly those rows (and one beyond each edge), each a dot.
TEST_F(LivePlotWindowTest, ASineZoomedToTwentySamplesDrawsExactlyThoseSamples) {
    std::vector<int> sine(20000);
    {
        std::ofstream replay(folder / "sine.txt");
        for (std::size_t k = 0; k < sine.size(); ++k) {
            sine[k] =
                static_cast<int>(std::lround(10000.0 * std::sin(2.0 * M_PI * 2.0 * 1e-4 * static_cast<double>(k))));
            replay << sine[k] << '\n';
        }
    }
    const std::string config =
        "ENTRY_COMMON=\"Sine\"\n    MEASUREMENT_INTERVAL=\"100\"\n"
        "ENTRY_CHANNEL=\"1\"\n    TYPE=\"1\" ACTION=\"1\" NAME=\"sine\" JUMP_THRESHOLD=\"99999\"\n";
    open(config, "samples=20000; ch1=replay(" + (folder / "sine.txt").string() + ",1)");
    click(4);
    ASSERT_TRUE(run_until([&] { return dlg->session().counters().points_worked_up.load() >= 20000; }, 20000));
    ASSERT_TRUE(run_until([&] { return window->plot().samples().size() >= 15000; }));
    click(5);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    QApplication::processEvents();

    LivePlot& plot = window->plot();
    const PlotSamples& rows = plot.samples();
    // 20 rows in the middle of what is kept, between row times.
    std::size_t i = rows.size() / 2;
    while (i + 21 < rows.size() && !(std::abs(rows.time(i + 20) - rows.time(i - 1) - 21e-4) < 1e-6))
        ++i;
    ASSERT_LT(i + 21, rows.size());
    plot.show_time_range(0.5 * (rows.time(i - 1) + rows.time(i)), 0.5 * (rows.time(i + 19) + rows.time(i + 20)));
    // The same rows in the shared layout and in a lane of the sine's own.
    for (bool lanes : {false, true}) {
        SCOPED_TRACE(lanes ? "lanes" : "shared");
        plot.set_lanes(lanes);
        EXPECT_TRUE(plot.paused());
        EXPECT_TRUE(plot.drawing_rows());
        EXPECT_EQ(plot.coarse_note(), QString());
        auto* line = qobject_cast<QLineSeries*>(plot.chart()->series()[0]);
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->pointsVisible());
        QList<QPointF> points = line->points();
        ASSERT_EQ(points.size(), 22);
        for (QPointF& point : points)
            point.setY(lanes ? plot.lane_geometry().from_chart(0, point.y()) : point.y());
        // The values are those of the file, in order: consecutive samples of the replay.
        const auto at =
            std::search(sine.begin(), sine.end(), points.begin(), points.end(),
                        [](int sample, const QPointF& point) { return std::abs(point.y() - sample) < 1e-6; });
        EXPECT_NE(at, sine.end()) << "first value " << points.front().y();
        for (int p = 0; p < 22; ++p)
            EXPECT_EQ(points[p].x(), rows.time(i - 1 + static_cast<std::size_t>(p)));
    }
}

// A plot fed by hand: a probe (a slow sine), its MAV and a computed channel,
// 20 s of 10 ms buckets.
class LivePlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout.stream = 1;
        layout.stream_channels = 1;
        layout.bucket_seconds = 0.001;
        PlotSeries probe;
        probe.name = "probe";
        probe.unit = "mV";
        probe.channel = 1;
        probe.stream_position = 0;
        probe.shown = true;
        PlotSeries computed;
        computed.name = "power";
        computed.unit = "W";
        computed.channel = 11;
        PlotSeries average = probe;
        average.kind = PlotSeriesKind::mav;
        average.shown = false;
        layout.series = {probe, computed, average};
        plot.resize(1000, 600);
        plot.show();
        feed_until(20.0);
        plot.set_series_visible(2, true);
    }

    void feed_until(double end) {
        for (; time < end - 1e-9; time += 0.01) {
            PlotBucket bucket;
            bucket.stream = 1;
            bucket.first_time = time + 0.001;
            bucket.last_time = time + 0.01;
            bucket.index = static_cast<int64_t>(std::floor(bucket.first_time / 0.001));
            bucket.rows = 10;
            const auto value = static_cast<float>(1000.0 * std::sin(time));
            bucket.low = {value - 5.0f, 3.0f, value};
            bucket.high = {value + 5.0f, 4.0f, value};
            plot.take(layout, bucket);
        }
        plot.resume();
        QApplication::processEvents();
    }

    QPoint view_point(double x_fraction, double y_fraction) {
        const QRectF area = plot.chart()->plotArea();
        const QPointF in_chart(area.left() + x_fraction * area.width(), area.top() + y_fraction * area.height());
        return plot.view()->mapFromScene(plot.chart()->mapToScene(in_chart));
    }

    void wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(at), plot.view()->viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot.view()->viewport(), &event);
    }

    PlotLayout layout;
    LivePlot plot;
    double time = 0.0;
};

TEST_F(LivePlotTest, TheLegendHidesAndShowsASeriesAndKeepsItsEntry) {
    EXPECT_TRUE(plot.series_visible(0));
    EXPECT_FALSE(plot.series_visible(1)); // computed channels wait until asked for
    EXPECT_EQ(plot.series_label(1), QStringLiteral("power [W]"));
    EXPECT_EQ(plot.series_label(2), QStringLiteral("probe MAV [mV]"));
    const auto markers = plot.chart()->legend()->markers(plot.chart()->series()[1]);
    ASSERT_EQ(markers.size(), 1);
    ASSERT_EQ(markers[0]->label(), QStringLiteral("power [W]"));
    EXPECT_TRUE(markers[0]->isVisible());
    const double hidden_top = plot.value_range().second;

    emit markers[0]->clicked(); // shown: the axis now takes in its values too
    EXPECT_TRUE(plot.series_visible(1));
    double low = 0.0;
    double high = 0.0;
    ASSERT_TRUE(plot.drawn_extremes(1, low, high));
    EXPECT_EQ(low, 3.0);
    EXPECT_EQ(high, 4.0);
    EXPECT_NE(plot.chart()->axes(Qt::Vertical)[0]->property("titleText").toString(), QStringLiteral("mV"));

    emit markers[0]->clicked();
    EXPECT_FALSE(plot.series_visible(1));
    EXPECT_TRUE(markers[0]->isVisible()); // still there to be clicked again
    EXPECT_EQ(plot.value_range().second, hidden_top);
    EXPECT_EQ(plot.chart()->axes(Qt::Vertical)[0]->property("titleText").toString(), QStringLiteral("mV"));
}

TEST_F(LivePlotTest, PauseFreezesTheViewAndResumeFollowsAgain) {
    const auto live = plot.time_range();
    EXPECT_NEAR(live.second, 20.0, 0.01);
    auto* pause = plot.findChild<QPushButton*>(QStringLiteral("plot_pause"));
    ASSERT_NE(pause, nullptr);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(plot.paused());
    EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
    for (; time < 25.0 - 1e-9; time += 0.01) {
        PlotBucket bucket;
        bucket.stream = 1;
        bucket.first_time = bucket.last_time = time;
        bucket.rows = 1;
        plot.take(layout, bucket);
    }
    QApplication::processEvents();
    EXPECT_EQ(plot.time_range(), live);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(plot.paused());
    EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
    EXPECT_NEAR(plot.time_range().second, 25.0, 0.01);
}

TEST_F(LivePlotTest, WheelZoomsDragPansAndADoubleClickReturnsToLive) {
    const auto before = plot.time_range();
    const QPoint middle = view_point(0.5, 0.5);
    const double at = before.first + 0.5 * (before.second - before.first);
    wheel(middle, 120); // one notch in
    EXPECT_TRUE(plot.paused());
    auto zoomed = plot.time_range();
    EXPECT_NEAR(zoomed.second - zoomed.first, 0.8 * (before.second - before.first), 0.05);
    EXPECT_NEAR(0.5 * (zoomed.first + zoomed.second), at, 0.05); // around the pointer
    const auto values = plot.value_range();
    wheel(middle, -120, Qt::ShiftModifier); // values out
    EXPECT_GT(plot.value_range().second - plot.value_range().first, values.second - values.first);
    EXPECT_EQ(plot.time_range(), zoomed);

    // Dragging a quarter of the width to the right shows earlier times.
    QWidget* viewport = plot.view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.5, 0.5));
    QTest::mouseMove(viewport, view_point(0.75, 0.5));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.75, 0.5));
    const auto panned = plot.time_range();
    EXPECT_NEAR(panned.first, zoomed.first - 0.25 * (zoomed.second - zoomed.first), 0.05);
    EXPECT_NEAR(panned.second - panned.first, zoomed.second - zoomed.first, 1e-6);

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.5, 0.5));
    EXPECT_FALSE(plot.paused());
    EXPECT_EQ(plot.time_range(), before);
}

TEST_F(LivePlotTest, TheCursorReadsTimeAndTheValuesThere) {
    QTest::mouseMove(plot.view()->viewport(), view_point(0.5, 0.5));
    const QString text = plot.cursor_text();
    const auto range = plot.time_range();
    const double t = 0.5 * (range.first + range.second);
    // "t 15.0000 s, value ... | probe [mV]: low to high | probe MAV [mV]: value"
    ASSERT_TRUE(text.startsWith(QStringLiteral("t "))) << text.toStdString();
    EXPECT_NEAR(text.mid(2).section(QLatin1Char(' '), 0, 0).toDouble(), t, 0.05) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| probe [mV]: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| probe MAV [mV]: "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("power"))) << text.toStdString(); // hidden
    const double expected = 1000.0 * std::sin(t);
    const double shown = text.section(QStringLiteral("probe MAV [mV]: "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_NEAR(shown, expected, 40.0) << text.toStdString(); // a column is some 10 ms wide
    EXPECT_EQ(plot.findChild<QLabel*>(QStringLiteral("plot_cursor"))->text(), text);
}

// From 20 s down to 200 us, neighbouring labels never read alike, in
// seconds and in clock time; the axis shows what the ticks say.
TEST_F(LivePlotTest, TimeLabelsAreDistinctAtEverySpan) {
    for (bool clock : {false, true}) {
        plot.set_clock_time(clock);
        for (double span : {20.0, 1.0, 0.05, 0.003, 0.0002}) {
            SCOPED_TRACE(std::to_string(span) + (clock ? " clock" : " seconds"));
            plot.show_time_range(12.3456789, 12.3456789 + span);
            const QStringList labels = plot.time_labels();
            ASSERT_GE(labels.size(), 2);
            EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
                << labels.join(' ').toStdString();
            if (clock) {
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3,}$"))
                                .match(labels.front())
                                .hasMatch())
                    << labels.front().toStdString();
            } else {
                EXPECT_NEAR(labels.front().toDouble(), 12.3456789, span);
            }
        }
    }
}

// Zoomed in below the buckets where no rows are kept: no false line, a note.
TEST_F(LivePlotTest, ASpanFinerThanTheHistorySaysSo) {
    plot.show_time_range(15.0, 15.005);
    EXPECT_FALSE(plot.drawing_rows());
    EXPECT_TRUE(plot.coarse_note().contains(QStringLiteral("coarser"))) << plot.coarse_note().toStdString();
    plot.show_time_range(5.0, 15.0);
    EXPECT_EQ(plot.coarse_note(), QString());
}

// The probe (+-1005 mV) and the computed power (3 to 4 W) each fill a lane
// of their own, with their units on the axis; hiding one gives up its lane;
// the shared axis comes back with the values as they are.
TEST_F(LivePlotTest, WithLanesSeriesOfVeryDifferentRangesEachFillTheirOwnLane) {
    plot.set_series_visible(1, true);
    plot.show_time_range(0.0, 20.0);
    QTest::mouseClick(plot.findChild<QCheckBox*>(QStringLiteral("plot_lanes")), Qt::LeftButton);
    ASSERT_TRUE(plot.lanes());
    const PlotLanes& lanes = plot.lane_geometry();
    ASSERT_EQ(lanes.count(), 3);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(lanes.lane_of(s), s);
        const QList<QPointF> points = qobject_cast<QLineSeries*>(plot.chart()->series()[s])->points();
        ASSERT_FALSE(points.isEmpty());
        const auto [low, high] =
            std::minmax_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
        // Lane 0 at the top: heights 2 to 3 of the three.
        EXPECT_NEAR(low->y(), 2 - s + PlotLanes::padding, 1e-9);
        EXPECT_NEAR(high->y(), 3 - s - PlotLanes::padding, 1e-9);
    }
    double low = 0.0;
    double high = 0.0;
    ASSERT_TRUE(plot.drawn_extremes(1, low, high));
    EXPECT_NEAR(low, 3.0, 1e-9);
    EXPECT_NEAR(high, 4.0, 1e-9);
    const QStringList labels = plot.lane_labels();
    EXPECT_TRUE(labels.contains(QStringLiteral("3 W")) && labels.contains(QStringLiteral("4 W")))
        << labels.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(labels.filter(QStringLiteral(" mV")).size(), 4); // the probe and its MAV

    plot.set_series_visible(0, false);
    EXPECT_EQ(lanes.count(), 2);
    EXPECT_EQ(lanes.lane_of(1), 0);
    EXPECT_EQ(lanes.lane_of(0), -1);
    plot.set_series_visible(0, true);

    plot.set_lanes(false);
    EXPECT_FALSE(plot.findChild<QCheckBox*>(QStringLiteral("plot_lanes"))->isChecked());
    ASSERT_TRUE(plot.drawn_extremes(0, low, high));
    EXPECT_LE(low, -990.0);
    EXPECT_GE(high, 990.0);
    EXPECT_GE(plot.value_range().second, high);
}

// With lanes, Shift+wheel and a vertical drag change the values of the lane
// under the pointer only, the wheel zooms the shared time axis, the cursor
// reads the lane's value, and a double click returns all lanes to their data.
TEST_F(LivePlotTest, WithLanesZoomPanAndCursorWorkOnTheLaneUnderThePointer) {
    plot.set_series_visible(1, true);
    plot.set_lanes(true);
    const PlotLanes& lanes = plot.lane_geometry();
    ASSERT_EQ(lanes.count(), 3);
    const auto power = std::make_pair(lanes.low(1), lanes.high(1));
    const auto probe = std::make_pair(lanes.low(0), lanes.high(0));
    const QPoint in_power = view_point(0.5, 0.5); // the middle lane of three

    wheel(in_power, -120, Qt::ShiftModifier); // values out
    EXPECT_TRUE(plot.paused());
    EXPECT_GT(lanes.high(1) - lanes.low(1), power.second - power.first);
    EXPECT_EQ(std::make_pair(lanes.low(0), lanes.high(0)), probe);
    const auto zoomed_power = std::make_pair(lanes.low(1), lanes.high(1));

    const auto times = plot.time_range();
    wheel(in_power, 120); // time in, shared by the lanes
    EXPECT_NEAR(plot.time_range().second - plot.time_range().first, 0.8 * (times.second - times.first), 0.05);
    EXPECT_EQ(std::make_pair(lanes.low(1), lanes.high(1)), zoomed_power);
    const auto probe_now = std::make_pair(lanes.low(0), lanes.high(0)); // follows its data in the new span

    // Dragging down a tenth of the plot (0.3 of a lane) shows higher values of that lane.
    QWidget* viewport = plot.view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.5, 0.45));
    QTest::mouseMove(viewport, view_point(0.5, 0.55));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.5, 0.55));
    const double lane_span = (zoomed_power.second - zoomed_power.first) / (1.0 - 2.0 * PlotLanes::padding);
    EXPECT_NEAR(lanes.low(1) - zoomed_power.first, 0.3 * lane_span, 0.02 * lane_span);
    EXPECT_EQ(std::make_pair(lanes.low(0), lanes.high(0)), probe_now);

    // The lane's own value under the pointer (within a few pixels: the readout's line may move the plot).
    QTest::mouseMove(viewport, view_point(0.5, 0.5));
    const QString text = plot.cursor_text();
    ASSERT_TRUE(text.contains(QStringLiteral("power [W] lane, value "))) << text.toStdString();
    const double value = text.section(QStringLiteral("lane, value "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_NEAR(value, 0.5 * (lanes.low(1) + lanes.high(1)), 0.05 * lane_span) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| power [W]: 3 to 4"))) << text.toStdString();

    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, view_point(0.5, 0.5));
    EXPECT_FALSE(plot.paused());
    EXPECT_EQ(std::make_pair(lanes.low(1), lanes.high(1)), power);
}

// A stream of one series in buckets of 1 ms, fed to a plot bucket by bucket.
struct OneSeriesFeed {
    LivePlot plot;
    PlotLayout layout;

    explicit OneSeriesFeed(const char* name) {
        layout.stream = 1;
        layout.bucket_seconds = 0.001;
        PlotSeries series;
        series.name = name;
        layout.series = {series};
    }
    // One row at `time` with this low and high.
    void take(double time, float low, float high) {
        PlotBucket bucket;
        bucket.stream = 1;
        bucket.first_time = bucket.last_time = time;
        bucket.rows = 1;
        bucket.low[0] = low;
        bucket.high[0] = high;
        plot.take(layout, bucket);
    }
    // The series shown, the view live; false when nothing is drawn.
    bool drawn(double& low, double& high) {
        plot.set_series_visible(0, true);
        plot.resume();
        return plot.drawn_extremes(0, low, high);
    }
};

TEST(LivePlotValues, InfiniteAndUndefinedValuesAreLeftOutAndTheAxisFollowsTheRest) {
    OneSeriesFeed feed("ratio");
    const float infinite = std::numeric_limits<float>::infinity();
    const float undefined = std::numeric_limits<float>::quiet_NaN();
    // What a division by zero gives: the finite end of a bucket is drawn, the rest left out.
    const float lows[] = {100.0f, undefined, 150.0f, -infinite, 200.0f, infinite};
    const float highs[] = {100.0f, undefined, 150.0f, -infinite, infinite, infinite};
    for (int i = 0; i < 6; ++i)
        feed.take(0.1 * (i + 1), lows[i], highs[i]);
    double low = 0.0;
    double high = 0.0;
    ASSERT_TRUE(feed.drawn(low, high));
    EXPECT_EQ(low, 100.0);
    EXPECT_EQ(high, 200.0);
    const auto axis = feed.plot.value_range();
    EXPECT_TRUE(std::isfinite(axis.first) && std::isfinite(axis.second));
    EXPECT_LE(axis.first, 100.0);
    EXPECT_GE(axis.second, 200.0);
    EXPECT_GT(axis.first, 0.0); // follows the values, not the axis it started with
}

// One reading an hour: no span offered holds two of them, so the live view
// shows every reading kept, the spike of 80 hours ago included.
TEST(LivePlotValues, ASlowStreamShowsEveryReadingKeptWhateverTheSpan) {
    OneSeriesFeed feed("temperature");
    for (int hour = 1; hour <= 130; ++hour) {
        const float value = hour == 50 ? 99.0f : static_cast<float>(20 + hour % 3);
        feed.take(3600.0 * hour, value, value);
    }
    double low = 0.0;
    double high = 0.0;
    ASSERT_TRUE(feed.drawn(low, high));
    EXPECT_EQ(low, 20.0);
    EXPECT_EQ(high, 99.0);
}

} // namespace
