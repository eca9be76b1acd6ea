// The real window with the keyboard and at other sizes: Enter in an edit
// applies it and keeps the window, Escape still meets the close guard; an
// enlarged window gives its room to the plot and the message list.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/qt/live_plot.h"

#include <QCheckBox>

namespace {

// Streams of these tests run at the unit's own pace: a stream as fast as the
// machine allows floods the window thread with list lines under a sanitizer,
// and the stop then waits behind them.
const char* const real_time_sine = "ch1=sine(500,2,1000); ch8=const(2000)";

using QtKeyboardTest = WindowFixture;

// Enter in every kind of edit, with no stream running (where the default
// button would end the program): the window stays, and the edit has taken
// effect where it takes effect at once.
TEST_F(QtKeyboardTest, EnterInAnEditAppliesItAndKeepsTheWindow) {
    open(two_channel_config);
    ASSERT_EQ(text(control_id::run_state_number), "10");
    const auto enter_in = [&](QWidget* edit, const QString& typed) {
        edit->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
        if (auto* box = qobject_cast<QComboBox*>(edit)) box->lineEdit()->selectAll();
        if (!typed.isEmpty()) QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter); // the keypad's
        QApplication::processEvents();
    };

    enter_in(window->edit(control_id::jump_threshold + 8), "77");
    EXPECT_EQ(text(control_id::jump_threshold + 8), "77");

    for (int id : {control_id::debug_filename, control_id::raw_data_filename, control_id::test_duration,
                   control_id::test_max_delay, control_id::jump_threshold + 3}) {
        SCOPED_TRACE(id);
        enter_in(window->edit(id), "5");
        EXPECT_FALSE(window->ended());
    }
    enter_in(combo(control_id::interval), "2000"); // completed to the item that begins so
    EXPECT_EQ(text(control_id::interval).rfind("2000", 0), 0u) << text(control_id::interval);

    // A setting combo applies the item its edit shows.
    combo(control_id::debug_level_screen)->setCurrentIndex(4);
    enter_in(combo(control_id::debug_level_screen), "");
    EXPECT_EQ(dlg->session().log().debug_level_screen.load(), 4);
    combo(control_id::request_interval)->setCurrentIndex(9);
    enter_in(combo(control_id::request_interval), "");
    EXPECT_EQ(dlg->session().request_interval_ms(), 1000);

    EXPECT_FALSE(window->ended());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(boxes.empty());
}

// Escape goes through the close guard: refused while a stream runs, the
// window ends once it stopped. Enter in an edit during the stream changes
// nothing of that.
TEST_F(QtKeyboardTest, EscapeStillMeetsTheCloseGuard) {
    open(two_channel_config, real_time_sine);
    click(command_id::start_stream);
    ASSERT_EQ(text(control_id::run_state_number), "30");
    window->edit(control_id::jump_threshold + 1)->setFocus();
    QTest::keyClick(window->edit(control_id::jump_threshold + 1), Qt::Key_Return);
    EXPECT_TRUE(boxes.empty());
    window->control(command_id::start_stream)->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Program cannot be finished, as measurement is running");
    EXPECT_FALSE(window->ended());
    click(command_id::stop_measuring);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->ended());
}

using QtWindowSizeTest = WindowFixture;

// Enlarged, the window gives the room to the plot (across and down) and to
// the message list (down); back at its smallest, both are as before.
TEST_F(QtWindowSizeTest, PlotAndMessageListGrowWithTheWindow) {
    open();
    QApplication::processEvents();
    const QSize small = window->minimumSizeHint();
    window->resize(small);
    QApplication::processEvents();
    QWidget* plot = &window->plot();
    QListWidget* messages = list();
    const QSize plot_small = plot->size();
    const QSize list_small = messages->size();
    const int buttons_small = window->control(command_id::ok)->mapTo(window.get(), QPoint(0, 0)).y();

    window->resize(small + QSize(800, 400));
    QApplication::processEvents();
    EXPECT_GE(plot->width(), plot_small.width() + 700);
    EXPECT_GE(plot->height(), plot_small.height() + 300);
    EXPECT_GE(messages->height(), list_small.height() + 300);
    // The buttons stay below the list, inside the window.
    const QRect ok(window->control(command_id::ok)->mapTo(window.get(), QPoint(0, 0)),
                   window->control(command_id::ok)->size());
    EXPECT_GT(ok.top(), buttons_small + 300);
    EXPECT_GE(ok.top(), messages->mapTo(window.get(), QPoint(0, messages->height())).y());
    EXPECT_LE(ok.bottom(), window->height());

    window->resize(small);
    QApplication::processEvents();
    EXPECT_EQ(plot->size(), plot_small);
    EXPECT_EQ(messages->size(), list_small);
}

using QtSettingLogTest = WindowFixture;

// Every setting changed during a stream is logged with the old and the new
// value, in the list and the debug file, so that what the stream reports
// can be traced to the settings in force; a change between streams is not.
TEST_F(QtSettingLogTest, SettingsChangedDuringAStreamAreLogged) {
    open(two_channel_config, real_time_sine);
    choose(control_id::debug_level_file, 1);
    window->edit(control_id::jump_threshold + 1)->setText("250"); // before the stream: not logged
    click(command_id::start_stream);
    ASSERT_EQ(text(control_id::run_state_number), "30");

    QLineEdit* threshold = window->edit(control_id::jump_threshold + 8);
    threshold->setFocus();
    threshold->selectAll();
    QTest::keyClicks(threshold, "77");
    QTest::keyClick(threshold, Qt::Key_Return);
    choose(control_id::debug_level_screen, 3);
    choose(control_id::raw_data_mode, 2);
    choose(control_id::request_interval, 9);
    QTest::mouseClick(window->check_box(control_id::reconnect), Qt::LeftButton);
    QApplication::processEvents();
    click(command_id::stop_measuring);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    choose(control_id::debug_level_screen, 2); // after the stream: not logged

    const std::vector<std::string> expected = {
        "Jump threshold of channel 8 (\xC2\xB0\x43) changed from 13 to 77",
        "Debug level of the message list changed from 1 to 2",
        "Debug level of the message list changed from 2 to 3",
        "Raw data mode changed from 0 to 1; the running stream keeps its mode, the next Start Stream takes the new one",
        "Raw data mode changed from 1 to 2; the running stream keeps its mode, the next Start Stream takes the new one",
        "Request interval changed from 100 ms to 200 ms",
        "Request interval changed from 200 ms to 500 ms",
        "Request interval changed from 500 ms to 1000 ms",
        "Reconnect an unplugged unit changed from off to on",
    };
    std::vector<std::string> logged;
    for (int i = 0; i < list()->count(); ++i) {
        const std::string line = list()->item(i)->text().toStdString();
        if (line.find(" changed from ") != std::string::npos) logged.push_back(line.substr(line.find("|  ") + 3));
    }
    EXPECT_EQ(logged, expected);
    std::vector<std::string> in_file;
    for (const std::string& line : file_lines("test_debug.log")) {
        if (line.find(" changed from ") != std::string::npos)
            in_file.push_back(line.substr(line.find("|  ") + 3, line.size() - line.find("|  ") - 4)); // no "\r"
    }
    EXPECT_EQ(in_file, expected);
}

} // namespace
