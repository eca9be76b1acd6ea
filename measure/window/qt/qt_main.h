#pragma once
// The start of Measure's window: a Qt application with the dialog, run
// modally until the close guard lets it end, then the end of the workers.

#include <string>

struct QtWindowOptions {
    std::string config_file;     // "" when none was named
    std::string driver;          // the --driver choice ("" picks one)
    std::string sim_spec;        // the --sim text for the simulated unit
    bool start_stream = false;   // press "Start &Stream" once the window is open
    bool reconnect = false;      // tick "Reconnect an unplugged unit"
    std::string screenshot_path; // write a PNG of the window, then end
    double screenshot_after_seconds = 3.0;
    double screenshot_zoom_seconds = 0.0; // > 0: the plot paused on its last seconds before the picture
};

// True when a window can be shown: a display (DISPLAY, WAYLAND_DISPLAY) or
// a Qt platform named in QT_QPA_PLATFORM.
bool window_display_available();
// What `measure` says when there is no display.
extern const char* const no_display_text;

// Returns the process's exit status. Without a display it prints
// no_display_text to stderr and returns 2, before Qt is touched.
int run_qt_window(int argc, char** argv, const QtWindowOptions& options);

// The window's part of measure's command line: the configuration file (the
// first argument that is not an option) and the options in window_help_text.
// False with the reason in `error` for an unknown option or a missing value.
bool parse_window_options(int argc, const char* const* argv, QtWindowOptions& options, std::string& error);
extern const char* const window_help_text;

// measure without --headless and --check-config: parses the window's
// options, then run_qt_window. Exit status 2 for a bad command line.
int window_main(int argc, char** argv);
