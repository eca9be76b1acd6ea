// measure: the DrDAQ measurement program. The first argument that is not an
// option names the configuration file; options start with "--".

#include "measure/config/configuration_report.h"
#include "measure/headless/headless_mode.h"
#ifdef MEASURE_WITH_WINDOW
#include "measure/window/qt/qt_main.h"
#endif

#include <iostream>
#include <string>
#include <string_view>

#ifndef MEASURE_VERSION
#define MEASURE_VERSION "unknown" // set from the project's version by the build
#endif

namespace {

// Printed first by the help, followed by the window's part, if built in, and the headless part.
constexpr const char* usage_text =
    "Usage: measure [CONFIG] [OPTIONS]\n"
    "\n"
    "  CONFIG            the configuration file (the first argument that is not an option)\n"
    "\n"
    "Options:\n"
    "  --check-config    load CONFIG as the window would, print what was understood\n"
    "                    and exit (0: loaded, 1: the load failed; the error is on stderr);\n"
    "                    doubtful lines (a number field without a number, a value of a\n"
    "                    channel without an entry, ...) are warned about on stderr\n"
    "  --strict          with --check-config: exit 1 also when there is a warning\n"
    "  --headless        run without a window (see below)\n"
    "  -h, --help        show this text and exit\n"
    "  --version         print the program's version and exit\n"
    "\n";

// What main needs to pick a mode; the headless and window runs get the raw arguments instead.
struct CommandLine {
    std::string config_file;
    bool check_config = false;
    bool strict = false;
    bool help = false;
    std::string unknown_option; // the first option we do not know, if any
};

// Never fails. It does not know the options of a run, so for "--duration 5 a.cfg --headless" it
// notes "--duration" as unknown and "5" as the file. That does no harm, because headless_main
// parses the arguments again.
CommandLine parse_command_line(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h") {
            line.help = true;
        } else if (argument.substr(0, 2) != "--") {
            // Further plain arguments are ignored here.
            if (line.config_file.empty()) line.config_file = argument;
        } else if (argument == "--check-config") {
            line.check_config = true;
        } else if (argument == "--strict") {
            line.strict = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (line.unknown_option.empty()) {
            line.unknown_option = argument;
        }
    }
    return line;
}

} // namespace

// The order of the tests sets the precedence: --version, then the help, --check-config,
// --headless, and last the window.
int main(int argc, char** argv) {
    // Looked for before anything else, so it wins wherever it stands among the arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::cout << "measure " MEASURE_VERSION "\n";
            return 0;
        }
    }
    const CommandLine line = parse_command_line(argc, argv);
    // Tested before --headless, which parse_command_line counts as unknown; both together
    // therefore end with status 2.
    if (line.check_config && !line.help) {
        // The check only loads the file: an option of a run would have no effect.
        if (!line.unknown_option.empty()) {
            std::cerr << "measure: unknown option '" << line.unknown_option
                      << "' (--check-config takes only CONFIG and --strict)\nTry 'measure --help' for the options.\n";
            return 2;
        }
        return run_configuration_check(line.config_file, std::cout, std::cerr, line.strict);
    }
    if (!line.help) {
        // Scans the raw arguments because parse_command_line keeps only the first unknown option,
        // which may be another one.
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--headless") return headless_main(argc, argv);
        }
    }
    if (line.help) {
        std::cout << usage_text;
#ifdef MEASURE_WITH_WINDOW
        std::cout << window_help_text;
#endif
        std::cout << headless_help_text;
        return 0;
    }
#ifdef MEASURE_WITH_WINDOW
    // In a build with a window this ends every remaining case, so the lines below matter only to a
    // build without one.
    if (!line.check_config) return window_main(argc, argv); // it reports unknown options itself
#endif
    if (!line.unknown_option.empty()) {
        std::cerr << "measure: unknown option '" << line.unknown_option << "'\n"
                  << "Try 'measure --help' for the options.\n";
        return 2;
    }
    // Reached without any mode option, for instance with just a file name or with --strict alone.
    std::cerr << "measure: this build has no window yet; use --check-config\n"
              << "Try 'measure --help' for the options.\n";
    return 2;
}
