// The window's own handlers: setting combos, threshold edits, the about box
// and the field exchange.
#include "common/lenient_text.h"
#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Carries values between the window's controls, the dialog's members and the running session.
// exchange_fields moves the edit fields in either direction; on the way in it parses and
// range-checks the two numbers, and the first bad one ends it with a message box and false. The
// combo, threshold and check handlers bypass that exchange: each reads its control when the event
// arrives and passes the setting straight to session_. The about text is put together from macros
// chosen at compile time. Both limits below are themselves accepted values.
constexpr double field_minimum = 1e-12;
constexpr double field_maximum = 1e12;

// A double field's text: a decimal number with nothing but blanks and tabs
// around it. strtod alone would also take "nan" (which no range test
// refuses), "inf" and hexadecimal numbers, and skip other white space.
bool parse_field_number(const std::string& text, double& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') {
        ++begin;
    }
    char* end = nullptr;
    value = std::strtod(begin, &end);
    if (end == begin) {
        return false;
    }
    // begin already stands past blanks and tabs, so a newline that strtod skipped is still in this
    // range and is refused, as are the letters of "inf" and the x of "0x1F". An overflowing
    // "1e999" passes here as infinity and falls to the caller's range test.
    for (const char* c = begin; c != end; ++c) {
        if (std::strchr("+-.0123456789eE", *c) == nullptr) {
            return false;
        }
    }
    // Only trailing blanks may follow: "2.5 " passes, "2.5 s" fails at the s.
    for (; *end != '\0'; ++end) {
        if (*end != ' ' && *end != '\t') {
            return false;
        }
    }
    return true;
}

// Reads one double field; false (after a message that names the field by
// its label) stops the exchange.
bool field_from_window(WindowPort& window, int control, const char* label, double& field) {
    double value = 0.0;
    if (!parse_field_number(window.get_text(control), value)) {
        window.message_box(std::string(label) + ": Please enter a number.", "", BoxKind::ok_information);
        return false;
    }
    // Stored before the range test, so an entry of 0 reaches the member although the exchange then
    // returns false; text that is no number leaves the member as it was.
    field = value;
    if (value < field_minimum || value > field_maximum) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: Please enter a number between %g and %g.", label, field_minimum,
                      field_maximum);
        window.message_box(text, "", BoxKind::ok_information);
        return false;
    }
    return true;
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, not
// 0.30000000000000004.
std::string field_text(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 15, value);
    return text;
}
} // namespace

bool MeasureDlg::exchange_fields(bool to_window) {
    if (to_window) {
        window.set_text(control_id::test_duration, field_text(test_duration));
        window.set_text(control_id::test_max_delay, field_text(test_max_delay));
        window.set_text(control_id::debug_filename, debug_filename);
        window.set_text(control_id::raw_data_filename, raw_data_filename);
        window.set_text(control_id::interval, interval_text);
        return true;
    }
    // The || stops at the first refusal, so the user gets one message at a time and the three text
    // members below keep their old values. The escape \xC2\xB5 is the micro sign in UTF-8; a hex
    // digit right after it would be read as part of the escape.
    if (!field_from_window(window, control_id::test_duration, "Duration [sec]", test_duration) ||
        !field_from_window(window, control_id::test_max_delay, "Max. Delay [\xC2\xB5s]", test_max_delay)) {
        return false;
    }
    debug_filename = window.get_text(control_id::debug_filename);
    raw_data_filename = window.get_text(control_id::raw_data_filename);
    interval_text = window.get_text(control_id::interval);
    return true;
}

// With nothing selected the session gets 100 ms. Otherwise the number comes from the item's text,
// not its position, and anything below 1 after the cast to int is raised to 1.
void MeasureDlg::apply_request_interval() {
    const int index = window.selected_index(control_id::request_interval);
    if (index == -1) {
        session_.set_request_interval_ms(100);
        return;
    }
    const auto milliseconds =
        static_cast<int>(read_number_after_blanks(window.item_text(control_id::request_interval, index)));
    session_.set_request_interval_ms(std::max(milliseconds, 1));
}

void MeasureDlg::on_combo_selected(int combo) {
    const int index = window.selected_index(combo);
    switch (combo) {
    case control_id::request_interval:
        apply_request_interval();
        break;
    case control_id::debug_level_screen:
        // The item's position is itself the level, so reordering the combo's items changes their
        // meaning. An index of -1 leaves the session's level alone.
        if (index >= 0) {
            session_.set_debug_level_screen(index);
        }
        break;
    case control_id::debug_level_file:
        if (index >= 0) {
            session_.set_debug_level_file(index);
        }
        break;
    case control_id::raw_data_mode:
        if (index >= 0) {
            session_.set_raw_data_mode(index);
        }
        break;
    default:
        break;
    }
}

// Every threshold edit takes effect at once, also during a stream.
void MeasureDlg::on_threshold_changed(int control) {
    // Accepts the ten control numbers after jump_threshold, not that number itself; they must stay
    // consecutive. One edit sends the whole set again.
    if (control > control_id::jump_threshold && control <= control_id::jump_threshold + 10) {
        session_.set_jump_thresholds(thresholds_from_controls());
    }
}

void MeasureDlg::on_check_toggled(int control) {
    if (control == control_id::reconnect) {
        session_.set_reconnect(window.get_check(control));
    }
}

// The compiler and processor this build was made with and for.
#define MEASURE_TEXT_OF(x) #x
// The extra step expands the argument before # quotes it; used directly,
// MEASURE_TEXT_OF(__clang_major__) would give the macro's name instead of its number.
#define MEASURE_TEXT(x) MEASURE_TEXT_OF(x)
#if defined(__clang__)
// Clang defines __GNUC__ too, so it has to be tested first.
#define MEASURE_COMPILER \
    "Clang " MEASURE_TEXT(__clang_major__) "." MEASURE_TEXT(__clang_minor__) "." MEASURE_TEXT(__clang_patchlevel__)
#elif defined(__GNUC__)
#define MEASURE_COMPILER "GCC " __VERSION__
#else
#define MEASURE_COMPILER "an unknown compiler"
#endif
#if defined(__x86_64__)
#define MEASURE_PROCESSOR "x86-64"
#elif defined(__i386__)
#define MEASURE_PROCESSOR "x86"
#elif defined(__aarch64__)
#define MEASURE_PROCESSOR "ARM64"
#elif defined(__arm__)
#define MEASURE_PROCESSOR "ARM"
#else
#define MEASURE_PROCESSOR "this processor"
#endif

void MeasureDlg::on_system_command(int command) {
    // The low four bits are ignored, so sixteen neighbouring commands match; command_id::about
    // must have those bits zero or none would.
    if ((command & ~0xF) == command_id::about) {
        window.show_about_box("Built with " MEASURE_COMPILER "\n" + std::to_string(sizeof(void*) * 8) +
                              "-bit program\n"
                              "Measure's libraries linked statically, the C++ runtime shared\n"
                              "For Linux on " MEASURE_PROCESSOR);
    }
}
