// Start and Stop through the window's buttons on the simulated unit: the
// status boxes, the result fields and the live plot fill; the close guard
// holds the window while streaming and lets it end once stopped.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/qt/live_plot.h"

#include <QChart>

#include <cstdio>
#include <cstdlib>

namespace {

using QtStreamTest = WindowFixture;

double number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

TEST_F(QtStreamTest, StartAndStopFillStatusBoxesResultFieldsAndPlot) {
    open(two_channel_config, "ch1=sine(500,2,1000); ch8=const(2000)");
    click(4);
    EXPECT_EQ(text(1008), "30");
    EXPECT_EQ(text(1009), "streaming");
    ASSERT_TRUE(run_until([&] {
        return number(text(1011)) > 0 && number(text(1014)) > 0 && !text(37901).empty() &&
               !window->plot().history().empty();
    })) << text(1011)
        << " / " << text(1014) << " / " << text(37901);
    EXPECT_NE(text(1012).find("running thread-ID"), std::string::npos) << text(1012);
    EXPECT_NE(text(1015).find("running thread-ID"), std::string::npos) << text(1015);
    EXPECT_NE(text(1017).find(" sec"), std::string::npos) << text(1017);
    EXPECT_EQ(text(38900), "time since meas. start [sec]");
    EXPECT_EQ(text(38901), "value of ext 1 [counts]\t");
    EXPECT_EQ(text(38902), " mov.avg of ext 1 [counts]\t");
    EXPECT_EQ(text(38903), "value of temperature [counts]\t");
    EXPECT_EQ(text(37903), "2000");
    // The plot shows both stream channels with their MAV, named as the
    // configuration names them (not as the check boxes do).
    ASSERT_EQ(window->plot().series_count(), 4);
    EXPECT_EQ(window->plot().series_label(0), QStringLiteral("ext 1 [counts]"));
    EXPECT_EQ(window->plot().series_label(1), QStringLiteral("temperature [counts]"));
    EXPECT_EQ(window->plot().series_label(2), QStringLiteral("ext 1 MAV [counts]"));
    EXPECT_EQ(window->plot().series_label(3), QStringLiteral("temperature MAV [counts]"));
    bool found_start = false;
    for (int i = 0; i < list()->count(); ++i) {
        if (list()->item(i)->text().contains(QStringLiteral("Meas. started, blockduration = 100000")))
            found_start = true;
    }
    EXPECT_TRUE(found_start);

    click(5);
    EXPECT_EQ(text(1008), "90");
    EXPECT_EQ(text(1009), "stopped");
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    const double worked_up = dlg->session().counters().points_worked_up.load();
    EXPECT_EQ(worked_up, dlg->session().counters().points_got.load());
    // The analysis thread's last text says how much it worked up.
    ASSERT_TRUE(run_until([&] { return text(1015).find("worked up") != std::string::npos; }));
    char count[32];
    std::snprintf(count, sizeof count, " worked up %g pts/ch", worked_up);
    EXPECT_NE(text(1015).find(count), std::string::npos) << text(1015);
    EXPECT_EQ(text(1015).rfind("thread ", 0), 0u) << text(1015);
    const std::vector<std::string> lines = file_lines("test_out.txt");
    EXPECT_GE(lines.size(), 3u); // two headlines and at least one line every 100 points
}

TEST_F(QtStreamTest, CloseGuardHoldsTheWindowWhileStreamingAndEndsItWhenStopped) {
    open(two_channel_config);
    click(4);
    ASSERT_EQ(text(1008), "30");
    window->close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Program cannot be finished, as measurement is running");
    EXPECT_EQ(boxes[0].caption, "Measure.exe");
    EXPECT_EQ(boxes[0].kind, BoxKind::ok);
    EXPECT_FALSE(window->ended());
    EXPECT_TRUE(window->isVisible());
    click(1); // OK goes through the same guard
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_FALSE(window->ended());

    click(5);
    ASSERT_EQ(text(1008), "90");
    click(1);
    EXPECT_TRUE(window->ended());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(boxes.size(), 3u);
    // The end waits for the workers while their posted calls are carried out.
    dlg->on_destroy();
    EXPECT_FALSE(dlg->session().workers_running());
}

// During a stream the button is refused with a message: the state and the
// stream's seconds go on as before.
TEST_F(QtStreamTest, GetAllChannelsIsRefusedWhileAStreamRuns) {
    open(two_channel_config);
    click(4);
    ASSERT_EQ(text(1008), "30");
    click(7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "All channels cannot be read while a stream runs. Stop the stream first.");
    EXPECT_EQ(boxes[0].caption, "Measure");
    EXPECT_EQ(text(1008), "30");
    EXPECT_EQ(text(1009), "streaming");
    const std::string seconds = text(1017);
    EXPECT_TRUE(run_until([&] { return text(1017) != seconds; }, 2000)) << seconds;
    click(5);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    click(7); // once the stream has ended it works
    EXPECT_EQ(text(1008), "40");
    EXPECT_EQ(boxes.size(), 1u);
    click(5);
}

TEST_F(QtStreamTest, GetAllChannelsListsReadingsEveryTickUntilStop) {
    open();
    set(1032, "100");
    click(7);
    EXPECT_EQ(text(1008), "40");
    ASSERT_TRUE(run_until([&] { return list()->count() >= 4; }));
    EXPECT_NE(last_line().find("1: "), std::string::npos);
    EXPECT_NE(last_line().find("10: "), std::string::npos);
    window->close();
    EXPECT_EQ(boxes.size(), 1u); // state 40 holds the window too
    click(5);
    click(1);
    EXPECT_TRUE(window->ended());
}

} // namespace

namespace {

// Channel 1 constant at 2000 with an alarm box when its MAV is above 1000.
const char* const alarm_config =
    "ENTRY_COMMON=\"Alarm test\"\n"
    "    MEASUREMENT_INTERVAL=\"1000\"\n"
    "    LOG_FILENAME=\"alarm_debug.log\"\n"
    "ENTRY_CHANNEL=\"1\"\n"
    "    TYPE=\"1\" ACTION=\"1\" NAME=\"ext 1\" UNIT=\"counts\" MAV=\"20\"\n"
    "    MAV_ALARM=\"1;1000;4;100;none\"\n";

// The analysis thread's alarm box is waiting for the window thread when the
// window ends: the end carries it out and then the workers finish.
TEST_F(QtStreamTest, AlarmBoxOfTheAnalysisThreadIsAnsweredWhileTheWindowEnds) {
    open(alarm_config, "ch1=const(2000)");
    click(4);
    ASSERT_EQ(text(1008), "30");
    // No events now: the analysis thread reaches its alarm and waits.
    for (int i = 0; i < 300 && dlg->session().counters().points_got.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double worked_up = dlg->session().counters().points_worked_up.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dlg->session().counters().points_worked_up.load(), worked_up); // held by the box
    EXPECT_TRUE(boxes.empty());

    click(5);
    dlg->on_destroy();
    EXPECT_FALSE(dlg->session().workers_running());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ALARM for channel 1 (ext 1): MAV = 2000, threshold = 1000");
    EXPECT_EQ(boxes[0].caption, "Measure.exe");
    EXPECT_EQ(box_threads[0], std::this_thread::get_id());
    EXPECT_GT(dlg->session().counters().points_worked_up.load(), worked_up);
}

} // namespace

namespace {

using QtPhysicalUnitsTest = WindowFixture;

// The example that scales counts to degrees Celsius and pH: the units in the
// result labels and the output file's headings, the values scaled.
TEST_F(QtPhysicalUnitsTest, ExampleShowsDegreesAndPhWithTheirUnits) {
    std::ifstream example(MEASURE_EXAMPLES_DIR "/physical_units.cfg", std::ios::binary);
    ASSERT_TRUE(example.good());
    const std::string config((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    open(config, "ch5=const(2558); ch8=const(215)");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(port->get_check(37605));
    EXPECT_TRUE(port->get_check(37608));
    click(4);
    ASSERT_EQ(text(1008), "30");
    EXPECT_EQ(text(38901),
              "value of temperature [\xC2\xB0"
              "C]\t");
    EXPECT_EQ(text(38904), " mov.avg of pH [pH]\t");
    ASSERT_TRUE(run_until([&] { return file_lines("units_out.txt").size() >= 3; }));
    click(5);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    const std::vector<std::string> lines = file_lines("units_out.txt");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\ttemperature [\xC2\xB0"
                            "C] (actual value)\t"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\tpH [pH] (moving average)\t"), std::string::npos) << lines[1];
    // 215 counts are 21.5 degrees; 2558 counts (the pH 4 buffer) are pH 4.
    EXPECT_NE(lines[2].find("\t21.5\t21.50\t4.00\t4.00"), std::string::npos) << lines[2];
}

} // namespace
