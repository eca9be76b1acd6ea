// The viewer's window on Qt's offscreen platform, driven with QTest's mouse
// wheel and drag: a one-sample spike stays in the picture from the whole
// recording down to single samples, typed thresholds mark jumps in red,
// and the exports write their files, a span chosen in the File menu too.
#include "viewer/qt/viewer_window.h"
#include "common/c_numbers.h"
#include "tests/kolvex/kolvex_run.h"
#include "tests/viewer/raw_text.h"
#include "viewer/qt/export_dialog.h"
#include "viewer/qt/export_progress.h"
#include "viewer/qt/plot_widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

namespace viewer {
namespace {

constexpr int spike_at = 654321;
constexpr int rows = 1000000;

// One channel near 100, a single sample of 5000 at `spike_at`, and a jump
// of 300 at 900000.
std::string spike_recording() {
    std::vector<TestBlock> blocks(rows / 1000);
    for (int b = 0; b < rows / 1000; ++b) {
        blocks[b].running_index = b + 1;
        blocks[b].start_time = b * 0.1;
        blocks[b].end_time = (b + 1) * 0.1;
        for (int r = 0; r < 1000; ++r) {
            const int s = b * 1000 + r;
            blocks[b].rows.push_back({s == spike_at ? 5000 : (s >= 900000 ? 400 : 100) + s % 5});
        }
    }
    return raw_text(blocks);
}

void wait_for_index(ViewerWindow& window) {
    for (int i = 0; i < 600 && !window.indexing_finished(); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(window.indexing_finished());
    QTest::qWait(250); // the poll notices the end
}

// Turns the wheel by `steps` notches at `x` of the plot.
void turn_wheel(PlotWidget* plot, int x, int steps) {
    const QPointF at(x, plot->height() / 2);
    QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
}

// The highest row of the plot image in column `x` that holds the trace colour.
int highest_trace_pixel(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() > c.red() + 40) return y; // the first channel's blue, also where smoothed
    }
    return -1;
}

class ViewerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        dir_.write("rd.txt", spike_recording());
        window_.resize(1000, 600);
        window_.show();
        std::string error;
        ASSERT_TRUE(window_.open_recording(dir_.file("rd.txt"), false, error)) << error;
        wait_for_index(window_);
    }

    TempFolder dir_;
    ViewerWindow window_;
};

TEST_F(ViewerWindowTest, SpikeShowsFromTheWholeRecordingDownToSingleSamples) {
    PlotWidget* plot = window_.plot();
    EXPECT_TRUE(window_.progress_bar()->isHidden());
    EXPECT_EQ(plot->range().span(), rows);
    const QRect area = PlotWidget::plot_area(plot->size());
    // Nothing is drawn above the lanes (the trace of the first column once reached up there).
    const QImage whole = plot->picture();
    for (int x = area.left(); x < area.right(); ++x) {
        ASSERT_EQ(whole.pixelColor(x, area.top() - 2), QColor(Qt::white)) << x;
    }
    int zooms = 0;
    while (plot->range().span() > 20) {
        // Keep the spike under the mouse while zooming in.
        const double fraction = (spike_at - plot->range().first()) / plot->range().span();
        const int x = area.left() + static_cast<int>(fraction * area.width());
        turn_wheel(plot, x, 3);
        const QImage image = plot->picture();
        const PlotColumns& columns = plot->columns();
        float low = 0, high = 0;
        ASSERT_TRUE(columns.value_range(0, low, high));
        EXPECT_EQ(high, 5000.0f) << "span " << plot->range().span();
        // The spike reaches the top of the lane in the picture.
        const int spike_x =
            area.left() + static_cast<int>((spike_at - plot->range().first()) / columns.samples_per_column);
        int top = image.height();
        for (int dx = -1; dx <= 1; ++dx) {
            const int y = highest_trace_pixel(image, spike_x + dx);
            if (y >= 0) top = std::min(top, y);
        }
        EXPECT_LT(top, image.height()) << "span " << plot->range().span();
        EXPECT_LT(top, area.top() + area.height() / 5) << "span " << plot->range().span();
        ++zooms;
    }
    EXPECT_GT(zooms, 10);
    EXPECT_TRUE(plot->columns().from_files);

    // Dragging to the left shows later samples.
    const double before = plot->range().first();
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, QPoint(600, 200));
    QTest::mouseMove(plot, QPoint(400, 200));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    EXPECT_GT(plot->range().first(), before);
    QTest::keyClick(plot, Qt::Key_Home);
    EXPECT_TRUE(plot->range().shows_all());
}

TEST_F(ViewerWindowTest, TypedThresholdsMarkJumpsInRed) {
    PlotWidget* plot = window_.plot();
    plot->set_range(899000, 2000);
    QTest::keyClicks(window_.thresholds_field(), "250");
    const QImage image = plot->picture();
    const QRect area = PlotWidget::plot_area(plot->size());
    const int jump_x = area.left() + static_cast<int>((900000 - 899000) / plot->columns().samples_per_column);
    const QColor marked = image.pixelColor(jump_x, area.top() + 2);
    EXPECT_GT(marked.red(), 180);
    EXPECT_LT(marked.green(), 80);
    EXPECT_EQ(window_.markers_text(), "in view: 1 jumps, 0 overflows, 0 underflows");
    QTest::keyClicks(window_.thresholds_field(), "0"); // 2500: no jump
    EXPECT_EQ(window_.markers_text(), "in view: 0 jumps, 0 overflows, 0 underflows");
}

TEST_F(ViewerWindowTest, ExportsThePictureAndTheVisibleSamples) {
    window_.plot()->set_range(100, 3); // widened to the narrowest view
    QString error;
    ASSERT_TRUE(window_.export_png(QString::fromStdString(dir_.file("view.png")), error)) << error.toStdString();
    QImage saved(QString::fromStdString(dir_.file("view.png")));
    // The view, and below it the caption: file, span, channels, thresholds.
    EXPECT_EQ(saved.width(), window_.plot()->width());
    EXPECT_GT(saved.height(), window_.plot()->height() + 3 * QFontMetrics(window_.font()).height());
    EXPECT_EQ(saved.copy(0, 0, saved.width(), window_.plot()->height()), window_.plot()->picture());
    window_.set_thresholds_text(QStringLiteral("250"));
    const QStringList caption = window_.caption_text();
    ASSERT_GE(caption.size(), 4);
    EXPECT_EQ(caption[0], QStringLiteral("file: rd.txt"));
    EXPECT_TRUE(caption[1].startsWith(QStringLiteral("span: samples 100 to "))) << caption[1].toStdString();
    EXPECT_TRUE(caption[1].contains(QStringLiteral("0.010000 s to"))) << caption[1].toStdString();
    EXPECT_EQ(caption[2], QStringLiteral("channels: channel 0"));
    EXPECT_EQ(caption[3], QStringLiteral("thresholds: 250"));
    ASSERT_TRUE(window_.export_csv(QString::fromStdString(dir_.file("view.csv")), error)) << error.toStdString();
    const std::string csv = dir_.read("view.csv");
    EXPECT_EQ(csv.rfind("time [s],channel 0\n0.010000,100\n0.010100,101\n", 0), 0u) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + static_cast<int>(ViewRange::min_span));
    EXPECT_FALSE(window_.export_png(QString::fromStdString(dir_.file("no/such/view.png")), error));
}

// File -> Export recording: on its own thread, the window going on meanwhile,
// its progress in the status bar; a cancelled export leaves no file.
TEST_F(ViewerWindowTest, ExportsTheWholeRecordingInTheBackground) {
    EXPECT_NE(window_.statusBar()->currentMessage().toStdString().find("no description"), std::string::npos)
        << window_.statusBar()->currentMessage().toStdString();
    QSignalSpy done(&window_, &ViewerWindow::export_done);
    QString error;
    ASSERT_TRUE(window_.start_export(QString::fromStdString(dir_.file("all.csv")), error)) << error.toStdString();
    EXPECT_TRUE(window_.export_progress()->isVisible());
    EXPECT_FALSE(window_.start_export(QString::fromStdString(dir_.file("second.csv")), error));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.takeFirst().at(0).toBool());
    EXPECT_FALSE(window_.export_progress()->isVisible());
    const std::string csv = dir_.read("all.csv");
    EXPECT_EQ(csv.rfind("time,channel 0\n0.000000,100\n0.000100,101\n", 0), 0u) << csv.substr(0, 80);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + rows);
    const std::string message = window_.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(message.rfind("written: " + dir_.file("all.csv") + " (1000000 rows of 1 stream)", 0), 0u) << message;

    ASSERT_TRUE(window_.start_export(QString::fromStdString(dir_.file("all.h5")), error)) << error.toStdString();
    window_.export_progress()->cancel();
    ASSERT_EQ(done.size(), 1);
    EXPECT_FALSE(done.takeFirst().at(0).toBool());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("all.h5")));
    EXPECT_NE(window_.statusBar()->currentMessage().toStdString().find("cancelled"), std::string::npos);
}

// Brings up File -> Export recording and hands its dialog, once shown, to
// `drive`, which ends it.
void through_export_dialog(ViewerWindow& window, const std::function<void(ExportDialog&)>& drive) {
    QObject context; // ends the looking when the dialog never came
    bool driven = false;
    std::function<void()> look = [&] {
        auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            QTimer::singleShot(10, &context, look);
            return;
        }
        driven = true;
        // Its keys: the mnemonics work in the active window.
        dialog->activateWindow();
        for (int i = 0; i < 200 && QApplication::activeWindow() != dialog; ++i)
            QTest::qWait(10);
        EXPECT_EQ(QApplication::activeWindow(), dialog);
        drive(*dialog);
    };
    QTimer::singleShot(0, &context, look);
    QAction* action = window.findChild<QAction*>(QStringLiteral("export recording"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_TRUE(driven);
}

// Waits for a question box and answers it; false when none came.
bool answer_question(QMessageBox::StandardButton answer) {
    for (int i = 0; i < 500; ++i) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(answer)->click();
            return true;
        }
        QTest::qWait(10);
    }
    return false;
}

// Alt and `key` on the dialog; whether `span` is chosen then (a button's
// mnemonic clicks it a moment later, as a click shows).
bool press_mnemonic(ExportDialog& dialog, Qt::Key key, ExportDialog::Span span) {
    QTest::keyClick(&dialog, key, Qt::AltModifier);
    for (int i = 0; i < 100 && dialog.span_choice() != span; ++i)
        QTest::qWait(10);
    return dialog.span_choice() == span;
}

// The user's locale de_DE.UTF-8 (a decimal comma), as measure-viewer runs
// under it: Qt's default locale German, the C library's locale de_DE but for
// its numbers, which the program keeps in the C convention (keep_c_numbers).
// Everything as before at the end.
class GermanLocale {
public:
    explicit GermanLocale(TempFolder& dir) : before_(std::setlocale(LC_ALL, nullptr)) {
        if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return;
        const std::string folder = dir.file("locales");
        std::filesystem::create_directories(folder);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return;
        setenv("LOCPATH", folder.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        keep_c_numbers();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, before_.c_str());
        QLocale::setDefault(qt_before_);
        unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    const std::string before_;
    const QLocale qt_before_;
    bool active_ = false;
};

// File -> Export recording, with the keyboard: the span shown now, and a span
// typed from and to (under a locale with a decimal comma, where a time is
// still read and shown with a point). Each file holds exactly the rows of
// its span; a time that cannot be read keeps the dialog open and says so.
TEST_F(ViewerWindowTest, ExportsASpanChosenInTheFileMenu) {
    QSignalSpy done(&window_, &ViewerWindow::export_done);
    window_.plot()->set_range(123456, 1000); // samples [123456, 124456)
    const QString shown = QString::fromStdString(dir_.file("shown.csv"));
    through_export_dialog(window_, [&](ExportDialog& dialog) {
        EXPECT_EQ(dialog.path(), QString::fromStdString(dir_.file("rd.h5"))); // beside the recording
        EXPECT_EQ(dialog.span_choice(), ExportDialog::Span::whole);
        dialog.path_field()->setText(shown);
        EXPECT_TRUE(press_mnemonic(dialog, Qt::Key_S, ExportDialog::Span::shown));
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.takeFirst().at(0).toBool());
    std::string csv = dir_.read("shown.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 1000);
    EXPECT_EQ(csv.rfind("time,channel 0\n12.345600,101\n", 0), 0u) << csv.substr(0, 80);
    EXPECT_NE(csv.find("\n12.445500,100\n"), std::string::npos); // sample 124455, the last shown
    EXPECT_EQ(csv.find("\n12.445600,"), std::string::npos);

    TempFolder locales("viewer-locale");
    GermanLocale german(locales);
    if (!german.active()) std::cerr << "no de_DE locale here: the typed span is read under C only\n";
    const QString typed = QString::fromStdString(dir_.file("typed.csv"));
    through_export_dialog(window_, [&](ExportDialog& dialog) {
        EXPECT_EQ(dialog.from_field()->text(), QStringLiteral("12.345600")); // the span shown, with a point
        EXPECT_EQ(dialog.to_field()->text(), QStringLiteral("12.445600"));
        dialog.path_field()->setText(typed);
        EXPECT_TRUE(press_mnemonic(dialog, Qt::Key_F, ExportDialog::Span::typed));
        dialog.from_field()->clear();
        QTest::keyClicks(dialog.from_field(), QStringLiteral("0,25005"));
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.error_label()->isVisible());
        EXPECT_TRUE(dialog.error_label()->text().contains(QStringLiteral("0,25005")))
            << dialog.error_label()->text().toStdString();
        dialog.from_field()->clear();
        QTest::keyClicks(dialog.from_field(), QStringLiteral("0.25005"));
        dialog.to_field()->clear();
        QTest::keyClicks(dialog.to_field(), QStringLiteral("0.50005"));
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.takeFirst().at(0).toBool());
    csv = dir_.read("typed.csv");
    // Rows 2501 (0.2501 s) to 5000 (0.5 s): 0.1 s and 1000 rows a block.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2500);
    EXPECT_EQ(csv.rfind("time,channel 0\n0.250100,101\n", 0), 0u) << csv.substr(0, 80);
    EXPECT_EQ(csv.substr(csv.size() - 14), "\n0.500000,100\n") << csv.substr(csv.size() - 40);

    // A file that exists is replaced only when the user says so.
    const std::string typed_before = dir_.read("typed.csv");
    through_export_dialog(window_, [&](ExportDialog& dialog) {
        dialog.path_field()->setText(typed);
        EXPECT_TRUE(press_mnemonic(dialog, Qt::Key_W, ExportDialog::Span::whole));
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            bool asked = false;
            QTimer::singleShot(0, &dialog, [&] { asked = answer_question(answer); });
            QTest::keyClick(&dialog, Qt::Key_Return);
            EXPECT_TRUE(asked);
            EXPECT_EQ(dialog.isVisible(), answer == QMessageBox::No);
            if (answer == QMessageBox::No) {
                EXPECT_TRUE(dir_.read("typed.csv") == typed_before) << "kept after No";
            }
        }
    });
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.takeFirst().at(0).toBool());
    EXPECT_GT(dir_.read("typed.csv").size(), typed_before.size()) << "replaced by the whole recording after Yes";

    // Escape exports nothing.
    through_export_dialog(window_, [&](ExportDialog& dialog) {
        dialog.path_field()->setText(QString::fromStdString(dir_.file("none.csv")));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(done.wait(300));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none.csv")));
}

TEST(ViewerWindowOpen, AFileThatCannotBeOpenedKeepsTheWindowEmpty) {
    TempFolder dir;
    ViewerWindow window;
    std::string error;
    EXPECT_FALSE(window.open_recording(dir.file("missing.txt"), false, error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    EXPECT_EQ(window.recording(), nullptr);
}

} // namespace
} // namespace viewer

namespace viewer {
namespace {

// A shown window on rd.txt (1000 rows of two channels), indexed, following
// the file every `period_ms`, its view at the end.
void open_following(TempFolder& dir, ViewerWindow& window, int period_ms) {
    dir.write("rd.txt", raw_text(random_blocks(1, 10, 100, 2, false)));
    window.resize(900, 500);
    window.show();
    std::string error;
    ASSERT_TRUE(window.open_recording(dir.file("rd.txt"), false, error)) << error;
    wait_for_index(window);
    window.set_following(true, period_ms);
    window.plot()->set_range(500, 500); // at the end
}

// --follow: rows appended to the plain file, then a move aside and a new
// file of the plain name: the viewer reads each, and a view at the end
// stays at the end; a view elsewhere stays where it is.
TEST(ViewerFollow, ReadsWhatIsAppendedAndTheNextPartAfterAMoveAside) {
    TempFolder dir;
    ViewerWindow window;
    ASSERT_NO_FATAL_FAILURE(open_following(dir, window, 20));
    auto samples = [&] { return window.index()->sample_count(); };
    // Until the window has read the recording again, as far as `count`
    // (its progress bar hides once it took the end in).
    auto wait_for = [&](uint64_t count) {
        for (int i = 0; i < 500 && !(samples() == count && !window.progress_bar()->isVisible()); ++i)
            QTest::qWait(20);
        return samples();
    };

    std::ofstream(dir.file("rd.txt"), std::ios::app) << raw_text(random_blocks(2, 5, 100, 2, false, 11, 1.0));
    EXPECT_EQ(wait_for(1500), 1500u);
    EXPECT_NEAR(window.plot()->range().last(), 1500.0, 1.0);
    EXPECT_NEAR(window.plot()->range().span(), 500.0, 1.0);

    std::filesystem::rename(dir.file("rd.txt"), dir.file("rd_20270103_104512.txt"));
    dir.write("rd.txt", "\r\n" + raw_text(random_blocks(3, 3, 100, 2, false, 16, 1.5)));
    EXPECT_EQ(wait_for(1800), 1800u);
    EXPECT_EQ(window.recording()->parts().size(), 2u);
    EXPECT_NEAR(window.plot()->range().last(), 1800.0, 1.0);
    EXPECT_NEAR(window.plot()->range().span(), 500.0, 1.0);

    window.plot()->set_range(100, 300); // the user looks back: the view stays
    std::ofstream(dir.file("rd.txt"), std::ios::app) << raw_text(random_blocks(4, 2, 100, 2, false, 19, 1.8));
    EXPECT_EQ(wait_for(2000), 2000u);
    EXPECT_NEAR(window.plot()->range().first(), 100.0, 1.0);
    EXPECT_NEAR(window.plot()->range().span(), 300.0, 1.0);
    window.set_following(false);
}

// A second append while the first is being read again (before the window
// took that reading in): the view at the end still ends up at the end.
TEST(ViewerFollow, AnAppendDuringTheReadingAgainKeepsTheViewAtTheEnd) {
    TempFolder dir;
    ViewerWindow window;
    ASSERT_NO_FATAL_FAILURE(open_following(dir, window, 10));

    std::ofstream(dir.file("rd.txt"), std::ios::app) << raw_text(random_blocks(2, 5, 100, 2, false, 11, 1.0));
    for (int i = 0; i < 500 && !window.progress_bar()->isVisible(); ++i)
        QTest::qWait(5);
    ASSERT_TRUE(window.progress_bar()->isVisible()); // reading again
    std::ofstream(dir.file("rd.txt"), std::ios::app) << raw_text(random_blocks(3, 5, 100, 2, false, 16, 1.5));
    for (int i = 0; i < 500 && !(window.index()->sample_count() == 2000 && !window.progress_bar()->isVisible()); ++i)
        QTest::qWait(20);
    EXPECT_EQ(window.index()->sample_count(), 2000u);
    EXPECT_NEAR(window.plot()->range().last(), 2000.0, 1.0);
    EXPECT_NEAR(window.plot()->range().span(), 500.0, 1.0);
    window.set_following(false);
}

} // namespace
} // namespace viewer
