/*
 * Sizes the channel's series for 100 readings per second of test time, then polls the unit in a
 * loop until the stopwatch passes the duration. The counters go on when the series is full, so the
 * totals in the closing question can exceed the number of lines saved. Saving happens only after a
 * yes; a file error ends in a message box and a false result inside the helper, and the caller
 * then returns with saved still false.
 */
#include "measure/window/single_channel_test.h"

#include "common/file_error.h"
#include "common/stopwatch.h"
#include "common/text_file.h"
#include "measure/window/control_ids.h"
#include "measure/window/window_texts.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr double most_readings = 1e8;
constexpr double readings_per_second = 100.0;

constexpr const char* too_long_text =
    "The measurement could not be started, as the maximum number of measurements is 1e8. Please adjust duration.";

// Appends one line per stored reading; false (after a message box) when the file fails.
bool append_series(MeasureDlg& dlg, const TestSeries& series, const std::string& file_name) {
    try {
        // Opening without truncation and seeking to the end keep the results of earlier tests;
        // each run adds its lines below them.
        TextFile file(file_name, open_mode::read_write | open_mode::create | open_mode::no_truncate |
                                     open_mode::share_exclusive | open_mode::text);
        file.seek_to_end();
        char line[64];
        for (uint32_t i = 0; i < series.count; ++i) {
            // Six significant digits: a reading of -5 at 12.3456789 s becomes "12.3457", a space,
            // a tab and "-5".
            const int length = std::snprintf(line, sizeof line, "%.06g \t%i\n", series.entries[i].time,
                                             static_cast<int>(series.entries[i].value));
            file.write(line, static_cast<std::size_t>(length));
        }
        // Closed inside the try block, so that a FileError from closing is reported like one from
        // writing.
        file.close();
    } catch (const FileError& error) {
        dlg.window.message_box(os_error_text(error), window_text::caption, BoxKind::ok_error);
        return false;
    }
    return true;
}

} // namespace

int single_test_channel(WindowPort& window) {
    for (int n = 1; n <= 9; ++n) {
        if (window.get_check(control_id::sensor_check + n)) return n;
    }
    // Channel 10 is the fallback, so its own check box is not looked at.
    return 10;
}

SingleTestResult test_single_channel(MeasureDlg& dlg, TestSeriesSet& test_series, const std::string& file_name) {
    SingleTestResult result;
    Stopwatch stopwatch(unit_seconds);
    dlg.exchange_fields_from_window();
    result.channel = single_test_channel(dlg.window);
    // The limit is reached at 1e6 seconds: exactly that gives 1e8 and is accepted, anything longer
    // is refused before the old series is touched.
    if (dlg.test_duration * readings_per_second > most_readings) {
        dlg.window.message_box(too_long_text, window_text::caption, BoxKind::ok);
        return result;
    }
    result.started = true;
    // A negative duration (stored in spite of its range message) takes no reading.
    const double wanted = dlg.test_duration > 0.0 ? dlg.test_duration * readings_per_second : 0.0;
    TestSeries& series = test_series[static_cast<std::size_t>(result.channel)];
    // Drops the channel's previous readings. A duration of 2.5 s asks for 250 entries.
    series.prepare(static_cast<uint32_t>(wanted), "test channel");

    stopwatch.restart();
    while (stopwatch.elapsed() < dlg.test_duration) {
        const double t1 = stopwatch.elapsed(unit_microseconds);
        int16_t value = 0;
        // It is neither stored nor counted, and the loop checks the time again, so a unit that
        // keeps failing still lets the test end.
        if (dlg.session().read_single(result.channel, value) != 0) {
            continue; // a failed reading is dropped
        }
        const double t2 = stopwatch.elapsed(unit_microseconds);
        series.add_reading(t1 * 1e-6, value);
        // Both times are in microseconds. With a maximum delay of 25000, a reading from 10000 to
        // 34000 is in time; one that takes exactly 25000 is off time.
        if (t2 - t1 < dlg.test_max_delay) {
            ++result.in_time;
        } else {
            ++result.off_time;
        }
    }

    char text[200];
    std::snprintf(text, sizeof text,
                  "Performed %lu measurements of channel %i in time and %lu off time\rSave data to file?",
                  result.in_time, result.channel, result.off_time);
    if (dlg.window.message_box(text, "Measurement finished", BoxKind::yes_no) == answer_yes) {
        if (!append_series(dlg, series, file_name)) return result;
        result.saved = true;
        // With an error code, absolute() reports failure here instead of throwing, and the log
        // line then shows the name as given.
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(file_name, error);
        std::snprintf(text, sizeof text, "Test of channel %i: %lu readings saved to ", result.channel,
                      static_cast<unsigned long>(series.count));
        dlg.session().log_message(text + (error ? file_name : where.string()), log_level::important,
                                  log_target::file_and_list);
    }
    dlg.refresh_status();
    return result;
}
