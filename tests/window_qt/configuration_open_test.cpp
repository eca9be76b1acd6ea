// A configuration opened from the window's menu or dropped onto it loads as
// one named on the command line, and only while no stream runs; the window
// keeps its size, position and plot span between runs.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/window_memory.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

namespace {

// Channel 3 only, with its own title, files and interval.
const char* const other_config =
    "ENTRY_COMMON=\"Other test\"\n"
    "    MEASUREMENT_INTERVAL=\"5000\"\n"
    "    LOG_FILENAME=\"other_debug.log\"\n"
    "    RAW_DATA_FILENAME=\"other_raw.txt\"\n"
    "ENTRY_CHANNEL=\"3\"\n"
    "    TYPE=\"1\" ACTION=\"1\" NAME=\"ext 3\" UNIT=\"counts\" JUMP_THRESHOLD=\"75\" MAV=\"10\"\n";

// The window as a configuration leaves it.
struct WindowState {
    std::string title, debug_file, raw_file, interval;
    std::vector<std::string> thresholds;
    std::vector<bool> ticked;
    bool operator==(const WindowState&) const = default;
};

class ConfigurationOpen : public WindowFixture {
protected:
    WindowState state() {
        WindowState s{window->windowTitle().toStdString(), text(1019), text(1024), text(1032), {}, {}};
        for (int n = 1; n <= 10; ++n) {
            s.thresholds.push_back(text(control_id::jump_threshold + n));
            s.ticked.push_back(port->get_check(control_id::sensor_check + n));
        }
        return s;
    }
    std::string write_file(const std::string& name, const std::string& content) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << content;
        return path;
    }
    void drop(const std::vector<QUrl>& urls) {
        QMimeData data;
        data.setUrls(QList<QUrl>(urls.begin(), urls.end()));
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
    }
    QAction* open_entry() { return window->system_menu()->findChild<QAction*>(QStringLiteral("open_configuration")); }
};

TEST_F(ConfigurationOpen, MenuEntryAndDropLoadAsTheCommandLineDoes) {
    // What a window opened with the other file shows.
    WindowState expected{"Other test - simulated unit",         "other_debug.log",           "other_raw.txt", "5000",
                         std::vector<std::string>(10, "99999"), std::vector<bool>(10, false)};
    expected.thresholds[2] = "75";
    expected.ticked[2] = true;
    const std::string other = write_file("other.cfg", other_config);

    // The entry sits in the right-click menu beside the about entry.
    open(two_channel_config);
    ASSERT_NE(open_entry(), nullptr);
    QList<QAction*> entries = window->system_menu()->actions();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](QAction* a) { return a->objectName() == QStringLiteral("system_command_16"); }));

    // Cancelled: nothing changes.
    const WindowState before = state();
    port->set_file_chooser([] { return QString(); });
    open_entry()->trigger();
    EXPECT_EQ(state(), before);

    // Channels 1 and 8 of the first file are no longer ticked, their thresholds back at 99999.
    port->set_file_chooser([&] { return QString::fromStdString(other); });
    open_entry()->trigger();
    EXPECT_EQ(state(), expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(last_line().find("Configuration loaded from " + other), std::string::npos) << last_line();
    EXPECT_EQ(dlg->session().configuration().title, "Other test");
    EXPECT_EQ(dlg->session().configuration().prints.size(), 0u); // the first file's print entry is gone
    EXPECT_EQ(dlg->session().log().debug_filename(), "other_debug.log");

    // Dropped: the first file again, as at its start.
    const std::string first = write_file("first.cfg", two_channel_config);
    drop({QUrl::fromLocalFile(QString::fromStdString(first))});
    EXPECT_EQ(state().title, "Window test - simulated unit");
    EXPECT_EQ(state().thresholds[0], "200");
    EXPECT_EQ(state().thresholds[2], "99999");
    EXPECT_EQ(state().ticked, (std::vector<bool>{true, false, false, false, false, false, false, true, false, false}));
    EXPECT_EQ(dlg->session().configuration().prints.size(), 1u);

    // Two files, or something that is not a local file, are not taken.
    drop({QUrl::fromLocalFile(QString::fromStdString(other)), QUrl::fromLocalFile(QString::fromStdString(first))});
    drop({QUrl(QStringLiteral("https://example.org/a.cfg"))});
    EXPECT_EQ(state().title, "Window test - simulated unit");
}

TEST_F(ConfigurationOpen, AFileThatDoesNotLoadShowsTheLoadersText) {
    open(two_channel_config);
    port->set_file_chooser([&] { return QString::fromStdString((folder / "missing.cfg").string()); });
    open_entry()->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::ok_error);
    EXPECT_NE(boxes[0].text.find("missing.cfg"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Measure - simulated unit"); // the defaults, as at a start with this file
}

TEST_F(ConfigurationOpen, RefusedWhileAStreamRuns) {
    const std::string other = write_file("other.cfg", other_config);
    open(two_channel_config);
    click(4);
    ASSERT_EQ(text(1008), "30");
    const WindowState before = state();
    port->set_file_chooser([&] { return QString::fromStdString(other); });
    open_entry()->trigger();
    drop({QUrl::fromLocalFile(QString::fromStdString(other))});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "A configuration can only be opened while no stream runs. Stop the stream first.");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(dlg->session().configuration().title, "Window test");
    click(5);
    ASSERT_TRUE(run_until([&] { return !dlg->session().workers_running(); }));
    open_entry()->trigger();
    EXPECT_EQ(state().title, "Other test - simulated unit");
}

// Size, position, plot span, clock time and lanes come back in the next run;
// entries that do not fit keep the defaults.
TEST_F(ConfigurationOpen, WindowRemembersSizePositionAndPlotSpan) {
    const QString file = QString::fromStdString((folder / "measure.ini").string());
    open();
    window->resize(window->width() + 120, window->height() + 40);
    window->move(130, 70);
    window->plot().set_span(30);
    window->plot().set_clock_time(true);
    window->plot().set_lanes(true);
    const QRect place = window->geometry();
    {
        QSettings settings(file, QSettings::IniFormat);
        save_window_memory(*window, settings);
    }
    MeasureWindow next;
    {
        QSettings settings(file, QSettings::IniFormat);
        restore_window_memory(next, settings);
    }
    next.show();
    EXPECT_EQ(next.geometry(), place);
    EXPECT_EQ(next.plot().span(), 30);
    EXPECT_TRUE(next.plot().clock_time());
    EXPECT_TRUE(next.plot().lanes());
    EXPECT_TRUE(next.findChild<QCheckBox*>(QStringLiteral("plot_lanes"))->isChecked());

    struct Case {
        const char* span;
        int expected;
    };
    for (const Case& c : {Case{"60", 60}, Case{"7", 10}, Case{"many", 10}, Case{"", 10}}) {
        SCOPED_TRACE(c.span);
        MeasureWindow fresh;
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("plot/span_seconds"), QString::fromLatin1(c.span));
        }
        QSettings settings(file, QSettings::IniFormat);
        restore_window_memory(fresh, settings);
        EXPECT_EQ(fresh.plot().span(), c.expected);
    }
}

} // namespace
