// The dialog itself: its controls after opening, a configuration applied,
// the field exchange, the setting combos, the about box and the help button.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/qt/dialog_layout.h"
#include "measure/window/qt/live_plot.h"
#include "measure/window/window_texts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QMenu>

#include <cmath>

namespace {

using QtDialogTest = WindowFixture;

TEST_F(QtDialogTest, EveryControlOfTheLayoutIsThereWithItsTextAndKeepsTheLayoutsProportions) {
    open();
    int controls = 0;
    for (const ControlSpec& spec : main_window_layout()) {
        // Entries with id 0 have no id to look a widget up by, so they stay out of both the lookup
        // and the count.
        if (spec.id == 0) continue;
        QWidget* widget = window->control(spec.id);
        ASSERT_NE(widget, nullptr) << spec.id;
        ++controls;
        // Check boxes are abstract buttons too, so their captions are compared as well. For edits,
        // combos and the list the cast gives null, and being there is enough.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text().toStdString(), spec.text) << spec.id;
        }
    }
    // The sum is 82. A control added to the layout or taken from it has to change this number too.
    EXPECT_EQ(controls, 13 + 2 + 20 + 20 + 20 + 7); // settings: 19 and the reconnect box
    // Places keep their order and proportions: the OK button is right of
    // "&Delete messages", the message list above the buttons.
    const QRect ok = window->control(1)->geometry();
    const QRect remove = window->control(6)->geometry();
    const QRect messages = window->control(1016)->geometry();
    EXPECT_GT(ok.left(), remove.right());
    EXPECT_LT(messages.bottom(), ok.top());
    EXPECT_EQ(ok.top(), remove.top());
    // Pixels per layout unit. Dividing a width in pixels by it gives layout units again, so the
    // 440 below holds at whatever size the panel has: at a factor of 2, a list 880 pixels wide
    // still counts as 440.
    const double across = static_cast<double>(window->panel()->width()) / main_layout_width;
    EXPECT_NEAR(messages.width() / across, 440.0, 3.0);
    // The window shows its caption (which names the simulated unit) and icon.
    EXPECT_EQ(window->windowTitle().toStdString(), "Measure - simulated unit");
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_FALSE(window->windowIcon().pixmap(48, 48).isNull());
    EXPECT_EQ(combo(1032)->count(), 21);
    EXPECT_EQ(combo(1032)->itemText(20).toStdString(), "3600000000 1 meas / h");
    EXPECT_EQ(combo(1022)->itemText(2).toStdString(), "2   minor problems (jump, )");
}

TEST_F(QtDialogTest, DefaultsAfterOpeningWithoutConfiguration) {
    open();
    EXPECT_EQ(text(1001), "0");
    EXPECT_EQ(text(1008), "10");
    EXPECT_EQ(text(1009), "device_opened");
    EXPECT_EQ(text(1011), "0.000e+00");
    EXPECT_EQ(text(1014), "0.000e+00");
    EXPECT_EQ(text(1003), "1");
    EXPECT_EQ(text(1005), "25000");
    EXPECT_EQ(text(1019), "c:\\Measrue.log");
    EXPECT_EQ(text(1024), "c:\\Measure_rd.txt");
    EXPECT_EQ(text(1032), "100");
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(text(control_id::jump_threshold + n), "99999") << n;
        EXPECT_FALSE(port->get_check(control_id::sensor_check + n)) << n;
    }
    // Index, text and session must agree: entry 6 reads 100 millisec, and the session's request
    // interval further down is 100 as well.
    EXPECT_EQ(combo(1033)->currentIndex(), 6);
    EXPECT_EQ(combo(1033)->currentText().toStdString(), "100    millisec");
    EXPECT_EQ(combo(1022)->currentIndex(), 0);
    EXPECT_EQ(combo(1028)->currentIndex(), 1);
    EXPECT_EQ(combo(1029)->currentIndex(), 0);
    EXPECT_EQ(dlg->session().request_interval_ms(), 100);
    EXPECT_EQ(dlg->session().log().debug_level_max.load(), 1);
    ASSERT_EQ(list()->count(), 1);
    EXPECT_NE(last_line().find("  |  Program started"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    // On Linux a backslash does not separate folders, so this looks for one file with that whole
    // name in the working directory. Opening the window must not create the debug file yet.
    EXPECT_FALSE(std::filesystem::exists("c:\\Measrue.log"));
    // The timer runs: the status is refreshed every 100 ms.
    set(1009, "");
    // The test itself has just emptied the field, so the text can only come back through a refresh
    // after opening.
    EXPECT_TRUE(run_until([&] { return text(1009) == "device_opened"; }, 2000));
}

TEST_F(QtDialogTest, AbsentUnitLeavesStateUndefinedAndShowsTheDriversCode) {
    open("", "", false);
    EXPECT_EQ(text(1008), "0");
    EXPECT_EQ(text(1009), "undefined");
    // Compared with what the device itself reports, not with a fixed number, so the test does not
    // depend on which code the driver gives. The next check rules out "0", which the window shows
    // when the unit was opened.
    EXPECT_EQ(text(1001), dlg->session().device().status_code_text());
    EXPECT_NE(text(1001), "0");
}

TEST_F(QtDialogTest, ConfigurationSetsTitleFilesTickedChannelsThresholdsAndInterval) {
    // Channel 11 lies beyond the ten channels that have a check box and a threshold edit. Its
    // entry must load without disturbing them: its threshold of 5 may not turn up in the fields
    // checked below.
    open(std::string(two_channel_config) + "ENTRY_CHANNEL=\"11\"\n    TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"5\"\n");
    EXPECT_EQ(window->windowTitle().toStdString(), "Window test - simulated unit");
    EXPECT_EQ(text(1019), "test_debug.log");
    EXPECT_EQ(text(1024), "test_raw.txt");
    EXPECT_EQ(text(1032), "2500.5");
    EXPECT_EQ(text(37701), "200");
    EXPECT_EQ(text(37708), "13");
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(port->get_check(control_id::sensor_check + n), n == 1 || n == 8) << n;
        if (n != 1 && n != 8) {
            EXPECT_EQ(text(control_id::jump_threshold + n), "99999") << n;
        }
    }
}

TEST_F(QtDialogTest, FailedConfigurationLoadShowsTheLoadersTextAndTheWindowGoesOn) {
    // The dialog is built by hand here, so that on_open gets the path of a file that was not
    // written. The old dialog goes first, since the new one uses the same port, and the new one is
    // attached before on_open runs.
    dlg.reset();
    std::shared_ptr<DrDaqDriver> driver = load_driver("sim").driver;
    dlg = std::make_unique<MeasureDlg>(*port, driver, 2.0);
    port->attach(dlg.get());
    dlg->on_open((folder / "missing.cfg").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Measure");
    EXPECT_EQ(boxes[0].kind, BoxKind::ok_error);
    EXPECT_NE(boxes[0].text.find("missing.cfg"), std::string::npos);
    EXPECT_EQ(text(1032), "100");
    // 10 is the state of an opened unit, where an absent one leaves 0: the failed load did not
    // keep the device from being opened.
    EXPECT_EQ(text(1008), "10");
}

// The exchange from the window stops at the first field it refuses.
TEST_F(QtDialogTest, ExchangeFromTheWindowStopsAtTheRefusedField) {
    struct Case {
        const char* duration;
        const char* max_delay;
        bool taken_all;
        double expected_duration;
        double expected_delay;
        const char* message; // "" when no box
    };
    // A text that parses is stored before its range is tested. So "0" leaves a duration of 0.0
    // although it is refused, while "abc" leaves the 1.0 set before each row. In the row "3" and
    // "2e12" both numbers are stored, then the delay is refused and the later fields keep their
    // old values. A space before or a tab after the number is accepted, a line feed before it is
    // not. "1e400" overflows to infinity and fails at the upper limit.
    const Case cases[] = {
        {"2.5", "30000", true, 2.5, 30000.0, ""},
        {" 7\t", "40", true, 7.0, 40.0, ""},
        {"0", "30000", false, 0.0, 25000.0, "Duration [sec]: Please enter a number between 1e-12 and 1e+12."},
        {"", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"abc", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"3", "2e12", false, 3.0, 2e12, "Max. Delay [\xC2\xB5s]: Please enter a number between 1e-12 and 1e+12."},
        {"3", "x1", false, 3.0, 25000.0, "Max. Delay [\xC2\xB5s]: Please enter a number."},
        // Only decimal numbers: no "nan" (it would pass the range test), "inf" or hexadecimal.
        {"nan", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"3", "NAN", false, 3.0, 25000.0, "Max. Delay [\xC2\xB5s]: Please enter a number."},
        {"inf", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"0x10", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"\n5", "30000", false, 1.0, 25000.0, "Duration [sec]: Please enter a number."},
        {"1e400", "30000", false, HUGE_VAL, 25000.0, "Duration [sec]: Please enter a number between 1e-12 and 1e+12."},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("duration '") + c.duration + "', delay '" + c.max_delay + "'");
        // Each row starts from the same known values, otherwise a value left by the row before
        // could pass for one the exchange stored.
        dlg->test_duration = 1.0;
        dlg->test_max_delay = 25000.0;
        dlg->debug_filename = "old.log";
        dlg->raw_data_filename = "old_rd.txt";
        dlg->interval_text = "100";
        // Emptied for each row, so that the size check below counts this row's box alone.
        boxes.clear();
        set(1003, c.duration);
        set(1005, c.max_delay);
        set(1019, "new.log");
        set(1024, "new_rd.txt");
        set(1032, "500              2 meas / millisec");
        EXPECT_EQ(dlg->exchange_fields(false), c.taken_all);
        // Two infinities of the same sign compare equal here, which the row with "1e400" needs.
        EXPECT_DOUBLE_EQ(dlg->test_duration, c.expected_duration);
        EXPECT_DOUBLE_EQ(dlg->test_max_delay, c.expected_delay);
        // The file names and the interval come after both numbers in the exchange, so a refusal of
        // either number leaves all three untouched.
        EXPECT_EQ(dlg->debug_filename, c.taken_all ? "new.log" : "old.log");
        EXPECT_EQ(dlg->raw_data_filename, c.taken_all ? "new_rd.txt" : "old_rd.txt");
        EXPECT_EQ(dlg->interval_text, c.taken_all ? "500              2 meas / millisec" : "100");
        if (*c.message == '\0') {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
        }
    }
}

TEST_F(QtDialogTest, DigitOnlyEditsTakeOnlyTypedDigits) {
    open();
    auto* duration = window->edit(1003);
    duration->clear();
    // The point, the letter and the minus sign are dropped one key at a time and the digits around
    // them stay, which gives 152. The filter works on typing: text set by the program, such as the
    // "2.5" of the exchange test, still gets into this field.
    QTest::keyClicks(duration, "1.5x-2");
    EXPECT_EQ(duration->text().toStdString(), "152");
    auto* threshold = window->edit(37703);
    threshold->clear();
    QTest::keyClicks(threshold, "4a0");
    EXPECT_EQ(threshold->text().toStdString(), "40");
}

TEST_F(QtDialogTest, SettingCombosSetTheirFieldsWhenASelectionIsConfirmed) {
    open();
    choose(1028, 4);
    EXPECT_EQ(dlg->session().log().debug_level_screen.load(), 4);
    EXPECT_EQ(dlg->session().log().debug_level_file.load(), 0);
    // The maximum is the larger of the screen and file levels, here 4 and 0.
    EXPECT_EQ(dlg->session().log().debug_level_max.load(), 4);
    choose(1028, 0);
    // Back to 0 with both levels at 0: the maximum is worked out anew at each choice and can fall
    // as well as rise.
    EXPECT_EQ(dlg->session().log().debug_level_max.load(), 0);
    choose(1022, 3);
    EXPECT_EQ(dlg->session().log().debug_level_file.load(), 3);
    // Now the file level decides, 3 against 0 for the screen.
    EXPECT_EQ(dlg->session().log().debug_level_max.load(), 3);
    choose(1033, 9);
    EXPECT_EQ(combo(1033)->currentText().toStdString(), "1000  millisec");
    EXPECT_EQ(dlg->session().request_interval_ms(), 1000);
    choose(1033, 0);
    EXPECT_EQ(dlg->session().request_interval_ms(), 1);
    choose(1029, 2);
    EXPECT_EQ(dlg->session().raw_data_mode(), 2);
    // Choosing an interval only changes the combo's text; the exchange takes it.
    choose(1032, 16);
    EXPECT_EQ(text(1032), "1000000      1 meas / sec");
}

// A typed threshold takes effect during a stream on Enter, on leaving the
// field or half a second after the last keystroke: never on the way ("2"
// of "200"). Every threshold edit does so, the temperature's (37708) too.
TEST_F(QtDialogTest, TypedThresholdsTakeEffectOnEnterOnLeavingOrAfterAPause) {
    enum class Ending { enter, leave, pause };
    struct Case {
        int edit;
        std::size_t position; // in the block queue
        Ending ending;
    };
    open(two_channel_config);
    click(4);
    ASSERT_EQ(text(1008), "30");
    // Raised before each case, so the values typed are 301 to 304. Each differs from the threshold
    // in force before it, without which a change could not be told from no change.
    int typed = 300;
    for (const Case& c : {Case{37701, 0, Ending::enter}, Case{37708, 1, Ending::leave}, Case{37701, 0, Ending::pause},
                          Case{37708, 1, Ending::pause}}) {
        SCOPED_TRACE(c.edit);
        // Reads the block queue's atomic value afresh at each call, so it shows what the running
        // stream works with and not what the edit displays.
        const auto threshold = [&] { return dlg->session().block_queue().jump_thresholds[c.position].load(); };
        const int before = threshold();
        QLineEdit* edit = window->edit(c.edit);
        edit->setFocus();
        // With the old text selected, the first key replaces it; otherwise the digits would be
        // added to the number already there.
        edit->selectAll();
        ++typed;
        QTest::keyClicks(edit, QString::number(typed));
        // Lets events already queued run first, so that an update on its way would show in the
        // next check.
        QApplication::processEvents();
        EXPECT_EQ(threshold(), before); // not "3", "30"
        switch (c.ending) {
        case Ending::enter:
            QTest::keyClick(edit, Qt::Key_Return);
            break;
        case Ending::leave:
            // Moving the focus to another threshold edit is what makes this one lose it.
            window->edit(37703)->setFocus();
            break;
        case Ending::pause:
            break;
        }
        if (c.ending != Ending::pause) {
            // Checked without waiting: Enter and leaving the field take effect at once and do not
            // rely on the typing pause.
            EXPECT_EQ(threshold(), typed);
        } else {
            // Halfway through the pause the old value must still hold; after that the new one has
            // to arrive without any further input.
            QTest::qWait(MeasureWindow::threshold_typing_pause_ms / 2);
            EXPECT_EQ(threshold(), before);
            EXPECT_TRUE(run_until([&] { return threshold() == typed; }, 2000));
        }
    }
    click(5);
}

// Every list of the window opens inside it, also where the style lays the
// list over its combo with the current item on top (the plot's span, near
// the window's top edge, with its third item chosen).
TEST_F(QtDialogTest, ComboListsOpenInsideTheWindow) {
    open();
    window->move(200, 300);
    // Gives the move time to be carried out before the window's place is read.
    QTest::qWait(20);
    // In screen coordinates, because a list opens as a window of its own and its geometry is given
    // in those.
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The plot's span combo is found by its object name, the others by their control ids. A name
    // that is not found gives null, which the loop checks before use.
    std::vector<QComboBox*> boxes_to_open = {window->findChild<QComboBox*>(QStringLiteral("plot_span"))};
    for (int id : {1033, 1032, 1029, 1022, 1028})
        boxes_to_open.push_back(combo(id));
    for (QComboBox* box : boxes_to_open) {
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(box->objectName().toStdString());
        box->showPopup();
        // The view sits inside the popup, so its window is the frame that appears on the screen,
        // borders included.
        QWidget* popup = box->view()->window();
        ASSERT_TRUE(popup->isVisible());
        const QRect place = popup->geometry();
        EXPECT_GE(place.top(), area.top());
        EXPECT_LE(place.bottom(), area.bottom());
        EXPECT_GE(place.left(), area.left());
        EXPECT_LE(place.right(), area.right());
        box->hidePopup();
    }
}

TEST_F(QtDialogTest, DeleteMessagesEmptiesTheList) {
    open();
    for (int i = 0; i < 30; ++i)
        dlg->session().log_message("line", 1, 2);
    click(6);
    EXPECT_EQ(list()->count(), 0);
    dlg->session().log_message("after", 1, 2);
    // Exactly one line: the emptied list goes on taking messages, and none of the deleted ones
    // return.
    ASSERT_EQ(list()->count(), 1);
    EXPECT_NE(last_line().find("after"), std::string::npos);
}

TEST_F(QtDialogTest, SystemMenuEntryOpensTheAboutBoxWithTheBuildNote) {
    open();
    QAction* entry = window->system_menu()->findChild<QAction*>(QStringLiteral("system_command_16"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text().toStdString(), window_text::about_menu_entry);
    entry->trigger();
    ASSERT_EQ(about_notes.size(), 1u);
    const std::string& note = about_notes[0];
#if defined(__clang__)
    // rfind with start position 0 can match at the very beginning alone, so this tests how the
    // note starts. Clang also defines the macros of GCC, which is why the condition asks for Clang
    // itself.
    EXPECT_EQ(note.rfind("Built with Clang ", 0), 0u) << note;
#else
    EXPECT_EQ(note.rfind("Built with GCC ", 0), 0u) << note;
#endif
    EXPECT_NE(note.find("Qt " QT_VERSION_STR), std::string::npos) << note;
    EXPECT_NE(note.find("-bit"), std::string::npos) << note;
    EXPECT_NE(note.find("Qt Widgets and Charts linked"), std::string::npos) << note;
    EXPECT_NE(note.find("Linux"), std::string::npos) << note;
    // Three line feeds make a note of four lines.
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 3) << note;
    dlg->on_system_command(31);
    dlg->on_system_command(32);
    // The two calls together add one box to the one from the menu entry. That agrees with the
    // Windows rule of ignoring the low four bits of a system command: 31 becomes 16, the about
    // entry, while 32 stays 32.
    EXPECT_EQ(about_notes.size(), 2u);
}

TEST_F(QtDialogTest, HelpButtonSaysThereIsNoHelpFile) {
    open();
    click(57670);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, window_text::no_help);
    EXPECT_EQ(boxes[0].caption, "Measure");
}

} // namespace
