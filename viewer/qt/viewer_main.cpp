/*
 * Turns the command line into one of four ways to run: a text answer such as the help, an export,
 * the printed info, or the window. The first three return before any QApplication exists, so they
 * work without a display. The parser fills one options struct and gives back -1 or an exit status,
 * and run_viewer then picks the mode from that struct. The window is opened, given its thresholds
 * and its following state, and shown, in that order. In screenshot mode a one-shot timer saves the
 * picture and ends the event loop.
 */
#include "viewer/qt/viewer_main.h"

#include "common/c_numbers.h"
#include "viewer/export_command.h"
#include "viewer/qt/viewer_window.h"
#include "viewer/recording_info.h"
#include "viewer/recording_parts.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#ifndef MEASURE_VERSION
// A definition from the compiler's command line wins; this fallback only keeps the file building
// without one.
#define MEASURE_VERSION "unknown" // set from the project's version by the build
#endif

const char* const viewer_usage_text =
    "Usage: measure-viewer [OPTIONS] [FILE]\n"
    "Shows a raw data file of Measure, or any file of tab-separated numbers, of any size.\n"
    "The rotated parts of FILE (FILE with _YYYYMMDD_HHMMSS or _YYYYMMDD_HHMMSS_NN before its\n"
    "extension) open with it, in the order they were written.\n"
    "\n"
    "  --thresholds LIST   jump thresholds per channel, separated by '_' (as for kolvex)\n"
    "  --single            open FILE alone, without the other parts of its rotation\n"
    "  --follow            keep reading what measure appends to FILE, and its next parts\n"
    "  --info              print what FILE holds, one 'key: value' per line, and end\n"
    "                      (with --thresholds also the checker's counts over all parts)\n"
    "  --screenshot PNG    write a picture of the window once FILE is indexed, then end\n"
    "  --export OUT        write the recording to OUT (.h5 for HDF5, .csv), then end; no display needed\n"
    "  --from T, --to T    with --export: only the rows from T and before T (YYYY-MM-DDTHH:MM:SS,\n"
    "                      local time unless Z or +HH:MM follows, or seconds after the first row)\n"
    "  --version           print the version and end\n"
    "  --help              print this text and end\n";

namespace {

// What parse_options collects. An empty string means the option was not given; thresholds is
// optional instead, so that an empty list given by the user still differs from no list.
struct ViewerOptions {
    std::string file;
    std::optional<std::string> thresholds;
    std::string screenshot;
    bool single = false;
    // The parser fills only out, from and to; run_viewer copies file and single in later, because
    // FILE and --single may follow --export on the command line.
    viewer::ExportCommand export_command;
    bool info = false;
    bool follow = false;
};

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char** argv, ViewerOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the option's value by moving the loop's own index, so the
        // loop does not see it again. The value is not examined: in "--screenshot --info" the
        // picture is named "--info". Null means the arguments ran out, and the caller then returns
        // 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "measure-viewer: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        // Help and version end the parsing where they stand: what follows is not checked, but a
        // mistake before them has already returned 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(viewer_usage_text, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("measure-viewer %s\n", MEASURE_VERSION);
            return 0;
        } else if (arg == "--single") {
            options.single = true;
        } else if (arg == "--follow") {
            options.follow = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--thresholds") {
            const char* v = value("--thresholds");
            if (v == nullptr) return 2;
            options.thresholds = v;
        } else if (arg == "--screenshot") {
            const char* v = value("--screenshot");
            if (v == nullptr) return 2;
            options.screenshot = v;
        } else if (arg == "--export" || arg == "--from" || arg == "--to") {
            // The option's name is read from argv before the lambda moves i on. Afterwards argv[i]
            // is the value, while arg still views the option, so the choice of target below
            // compares arg.
            const char* v = value(argv[i]);
            if (v == nullptr) return 2;
            std::string& target = arg == "--export" ? options.export_command.out
                                  : arg == "--from" ? options.export_command.from
                                                    : options.export_command.to;
            target = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "measure-viewer: unknown option %s\n%s", argv[i], viewer_usage_text);
            return 2;
        } else if (options.file.empty()) {
            options.file = argv[i];
        } else {
            std::fprintf(stderr, "measure-viewer: one file only (%s)\n", argv[i]);
            return 2;
        }
    }
    // These checks wait until the loop is over because the options and FILE may come in any order.
    if (!options.screenshot.empty() && options.file.empty()) {
        std::fprintf(stderr, "measure-viewer: --screenshot needs a FILE\n");
        return 2;
    }
    viewer::ExportCommand& exported = options.export_command;
    if ((!exported.from.empty() || !exported.to.empty()) && exported.out.empty()) {
        std::fprintf(stderr, "measure-viewer: --from and --to go with --export\n");
        return 2;
    }
    if (!exported.out.empty() && options.file.empty()) {
        std::fprintf(stderr, "measure-viewer: --export needs a FILE\n");
        return 2;
    }
    if (options.info && options.file.empty()) {
        std::fprintf(stderr, "measure-viewer: --info needs a FILE\n");
        return 2;
    }
    return -1;
}

// --info: no window, so no display is needed.
int print_info(const ViewerOptions& options) {
    const std::vector<std::string> parts =
        options.single ? std::vector<std::string>{options.file} : viewer::recording_parts(options.file);
    std::string text, error;
    // The text is printed only after the whole of it was made, so a failure leaves stdout empty
    // and gives status 1.
    if (!viewer::recording_info(parts, options.thresholds, text, error)) {
        std::fprintf(stderr, "measure-viewer: %s\n", error.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

int run_viewer(int argc, char** argv) {
    ViewerOptions options;
    const int status = parse_options(argc, argv, options);
    if (status >= 0) return status;
    // Export is tested before --info, so with both given only the export runs.
    if (!options.export_command.out.empty()) {
        options.export_command.file = options.file;
        options.export_command.single = options.single;
        return viewer::run_export_command(options.export_command);
    }
    if (options.info) return print_info(options);
    // Qt ends the process itself when it finds no platform to start, so this has to be tested
    // before QApplication is made. A set QT_QPA_PLATFORM passes, which lets "offscreen" run
    // without a display. An empty variable counts as not set.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0') &&
        (platform == nullptr || *platform == '\0')) {
        std::fputs("measure-viewer: there is no display to open the window on (DISPLAY is not set).\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    // Has to follow the constructor above: on Unix QApplication takes the C locale from the
    // environment, where the decimal sign may be a comma, and would override a setting made
    // earlier.
    keep_c_numbers();
    QApplication::setApplicationName("measure-viewer");
    viewer::ViewerWindow window;
    if (!options.file.empty()) {
        std::string error;
        if (!window.open_recording(options.file, options.single, error)) {
            std::fprintf(stderr, "measure-viewer: %s\n", error.c_str());
            return 1;
        }
    }
    if (options.thresholds) window.set_thresholds_text(QString::fromStdString(*options.thresholds));
    // Works without a FILE too: the timer then runs idle until a recording is opened from the
    // menu.
    if (options.follow) window.set_following(true);
    window.show();
    int exit_status = 0;
    if (!options.screenshot.empty()) {
        const QString path = QString::fromStdString(options.screenshot);
        // The lambdas hold references to window and exit_status, which is sound because exec()
        // runs inside this function and both live until it returns. The path is copied.
        auto grab = [&window, &exit_status, path] {
            // Let the last refresh paint before the picture is taken.
            QTimer::singleShot(200, &window, [&window, &exit_status, path] {
                if (!window.grab().save(path, "PNG")) {
                    std::fprintf(stderr, "measure-viewer: cannot write %s\n", path.toLocal8Bit().constData());
                    exit_status = 1;
                }
                QApplication::quit();
            });
        };
        // A short file may be indexed already at this point, and then there is no need to wait for
        // the signal. The picture is still taken from the event loop, 200 ms later, when the
        // window has been shown.
        if (window.indexing_finished())
            grab();
        else
            QObject::connect(&window, &viewer::ViewerWindow::indexing_done, &window, grab);
    }
    const int run_status = QApplication::exec();
    // quit() makes exec() return 0, so a picture that could not be written has to bring its own
    // status.
    return exit_status != 0 ? exit_status : run_status;
}
