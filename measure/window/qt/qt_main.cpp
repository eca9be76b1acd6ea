/*
 * Runs measure with its window, from the command line to the exit status. window_main parses the
 * options and hands them to run_qt_window, which makes the Qt application, gets a driver, connects
 * window, port and dialog logic, and stays in the window's event loop until the window ends.
 * Start-up actions such as the stream start and the screenshot are timers set before that loop and
 * carried out inside it. Status 2 means bad options or no usable display, 1 means no driver or a
 * screenshot that could not be written, and 0 is success.
 */
#include "measure/window/qt/qt_main.h"

#include "common/c_numbers.h"
#include "measure/acquisition/driver_loader.h"
#include "measure/window/control_ids.h"
#include "measure/window/driver_fallback.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/qt/live_plot.h"
#include "measure/window/qt/measure_window.h"
#include "measure/window/qt/qt_text.h"
#include "measure/window/qt/qt_window_port.h"
#include "measure/window/qt/window_memory.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

const char* const no_display_text =
    "measure: there is no display to open the window on (DISPLAY is not set).\n"
    "To measure without the window, run: measure CONFIG --headless\n";

const char* const window_help_text =
    "Window options (without --headless):\n"
    "  --driver NAME            auto (default: the vendor's library; when it does not load, a\n"
    "                           box offers the simulated unit), sim, vendor, or a library path\n"
    "  --sim SPEC               the simulated unit's signals, pacing, sample limit and faults\n"
    "  --start-stream           press \"Start Stream\" as soon as the window is open\n"
    "  --reconnect              tick \"Reconnect an unplugged unit\": instead of stopping after\n"
    "                           5 s of failed fetches, reopen the unit and go on into the same files\n"
    "  --screenshot PATH        write a PNG of the window after --screenshot-after seconds,\n"
    "                           then stop and end\n"
    "  --screenshot-after S     seconds before the screenshot (default 3)\n"
    "  --screenshot-zoom S      the live plot paused on its last S seconds in the screenshot\n"
    "\n";

namespace {

const char* const display_failed_text =
    "measure: the window cannot be opened on this display.\n"
    "To measure without the window, run: measure CONFIG --headless\n";

// The message handler that was in place before the application object was made. It receives the
// messages that are not fatal in the meantime and is put back afterwards.
QtMessageHandler qt_start_handler = nullptr;

// Qt ends the process with abort() when no platform plugin starts (a DISPLAY
// that names no reachable X server, an unknown QT_QPA_PLATFORM). While the
// application object is made, such a fatal message ends measure with status
// 2 and the hint to measure headless instead.
void on_qt_start_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        qt_start_handler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n%s", message.toLocal8Bit().constData(), display_failed_text);
    // _Exit runs no destructors or exit handlers, so the text is flushed by hand first.
    std::fflush(stderr);
    std::_Exit(2);
}

// A variable that is set but empty counts as not set.
bool environment_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Grabs the window into `path`, then stops the stream and closes the window.
void take_screenshot_and_end(MeasureWindow& window, MeasureDlg& dlg, const std::string& path, int& status) {
    const QPixmap image = window.grab();
    if (image.save(QString::fromStdString(path), "PNG")) {
        std::printf("measure: window written to %s\n", path.c_str());
    } else {
        std::fprintf(stderr, "measure: could not write %s\n", path.c_str());
        status = 1;
    }
    std::fflush(stdout);
    dlg.on_command(command_id::stop_measuring);
    QTimer::singleShot(200, &window, [&dlg] { dlg.on_close_window(); });
}

} // namespace

bool window_display_available() {
    // QT_QPA_PLATFORM counts as well, because Qt can run on a platform plugin that needs no
    // display server, such as offscreen.
    return environment_set("QT_QPA_PLATFORM") || environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY");
}

int run_qt_window(int argc, char** argv, const QtWindowOptions& options) {
    if (!window_display_available()) {
        std::fputs(no_display_text, stderr);
        return 2;
    }
    // The special handler covers just the construction of QApplication; a fatal message after that
    // goes to the previous handler again.
    qt_start_handler = qInstallMessageHandler(on_qt_start_message);
    QApplication application(argc, argv);
    // On Unix the QApplication constructor takes the locale from the environment, which can change
    // the decimal sign of the C number functions, so this call has to come after it.
    keep_c_numbers();
    qInstallMessageHandler(qt_start_handler);
    QApplication::setApplicationName(QStringLiteral("Measure"));
    QApplication::setWindowIcon(MeasureWindow::program_icon());

    std::string driver_error;
    const std::shared_ptr<DrDaqDriver> driver = driver_or_simulated_unit(
        load_driver(options.driver, options.sim_spec), options.sim_spec,
        [](std::string_view text) {
            // The question needs the application object, so the driver is loaded after that is
            // made. Closing the box without choosing Yes counts as no.
            return QMessageBox::question(nullptr, QStringLiteral("Measure"), to_qstring(text)) == QMessageBox::Yes
                       ? answer_yes
                       : answer_no;
        },
        driver_error);
    if (!driver) {
        std::fprintf(stderr, "measure: %s\n", driver_error.c_str());
        return 1;
    }
    // Declared outside the block because the screenshot timer writes to it by reference. The
    // window and the port also outlive the dialog logic, which is destroyed at the end of the
    // inner block.
    int status = 0;
    MeasureWindow window;
    QtWindowPort port(window);
    {
        MeasureDlg dlg(port, driver);
        port.attach(&dlg);
        dlg.on_open(options.config_file);
        if (options.reconnect) port.set_check(control_id::reconnect, true);
        if (options.start_stream) {
            // A timer of 0 ms fires once the event loop runs, so the command comes after the
            // window is shown.
            QTimer::singleShot(0, &window, [&dlg] { dlg.on_command(command_id::start_stream); });
        }
        if (!options.screenshot_path.empty()) {
            const int after_ms = static_cast<int>(options.screenshot_after_seconds * 1000.0);
            QTimer::singleShot(after_ms, &window, [&] {
                const double zoom = options.screenshot_zoom_seconds;
                if (zoom <= 0.0) {
                    take_screenshot_and_end(window, dlg, options.screenshot_path, status);
                    return;
                }
                // The newest rows, close up; drawn before the picture is taken.
                const double last = window.plot().history().last_time();
                // With a last time of 42 s and a zoom of 5 s the plot shows 37 to 42 s. The 300 ms
                // that follow leave the event loop time to repaint.
                window.plot().show_time_range(last - zoom, last);
                QTimer::singleShot(300, &window,
                                   [&] { take_screenshot_and_end(window, dlg, options.screenshot_path, status); });
            });
        }
        QSettings memory(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Measure"),
                         QStringLiteral("measure"));
        restore_window_memory(window, memory);
        window.show();
        // Returns after end_window has called done(); a close command or Escape before that merely
        // emits close_requested.
        window.exec();
        save_window_memory(window, memory);
        dlg.on_destroy(); // the timer stops; the workers end while posted calls are carried out
        // The port lives longer than dlg, so its pointer is cleared before dlg is destroyed.
        port.attach(nullptr);
    }
    return status;
}

// The first argument without leading dashes becomes the configuration file and later ones are
// ignored, whereas a repeated option overwrites its earlier value. On failure, options may already
// hold the values read up to that point.
bool parse_window_options(int argc, const char* const* argv, QtWindowOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.substr(0, 2) != "--") {
            if (options.config_file.empty()) options.config_file = argument;
            continue;
        }
        std::string value;
        bool has_value = false;
        // Only the first equals sign separates, so "--sim=a=b" gives the value "a=b".
        const std::size_t equals = argument.find('=');
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            has_value = true;
        }
        const bool takes_value = argument == "--driver" || argument == "--sim" || argument == "--screenshot" ||
                                 argument == "--screenshot-after" || argument == "--screenshot-zoom";
        if (argument == "--start-stream" && !has_value) {
            options.start_stream = true;
            continue;
        }
        if (argument == "--reconnect" && !has_value) {
            options.reconnect = true;
            continue;
        }
        if (!takes_value) {
            // A switch written with a value, such as "--reconnect=1", ends up here too. The
            // message quotes argv[i] because argument has lost the part after the equals sign.
            error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option '" + std::string(argument) + "' needs a value";
                return false;
            }
            // The next argument is taken as it stands, even when it begins with dashes, and the
            // loop then skips it.
            value = argv[++i];
        }
        if (argument == "--driver") {
            options.driver = value;
        } else if (argument == "--sim") {
            options.sim_spec = value;
        } else if (argument == "--screenshot") {
            options.screenshot_path = value;
        } else {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // Refuses an empty value, trailing text as in "3s", and NaN, which fails both
            // comparisons. The limit of 3600 s also keeps the later conversion to milliseconds
            // within an int.
            if (end == value.c_str() || *end != '\0' || !(seconds >= 0.0 && seconds <= 3600.0)) {
                error = std::string(argument) + " needs seconds between 0 and 3600, not '" + value + "'";
                return false;
            }
            if (argument == "--screenshot-zoom") {
                options.screenshot_zoom_seconds = seconds;
            } else {
                options.screenshot_after_seconds = seconds;
            }
        }
    }
    return true;
}

int window_main(int argc, char** argv) {
    QtWindowOptions options;
    std::string error;
    if (!parse_window_options(argc, argv, options, error)) {
        std::fprintf(stderr, "measure: %s\nTry 'measure --help' for the options.\n", error.c_str());
        return 2;
    }
    return run_qt_window(argc, argv, options);
}
