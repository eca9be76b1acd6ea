/*
 * Names, opens, hands out and closes the output files of a run. open() builds a name and a first
 * line from the settings for each file the actions ask for, and open_one() does the opening and
 * reports the result on the console. From then on is_open() alone decides whether a file takes
 * part: outputs(), flush() and close() pass over the others. So outputs() has to be called after
 * open(), and the pointers it gives refer to members, which must outlive their use.
 */
#include "kolvex/output_files.h"

#include "common/text_utils.h"
#include "kolvex/console_output.h"
#include "kolvex/text_format.h"

namespace {

constexpr unsigned output_modes =
    open_mode::read_write | open_mode::create | open_mode::no_truncate | open_mode::share_deny_write | open_mode::text;

// Opens for appending and writes the first line; prints "opened ..." or the error.
void open_one(TextFile& file, const std::string& name, const char* opened_text, const char* failed_text,
              const std::string& first_line, ConsoleOutput& console) {
    try {
        file.open(name, output_modes);
        // The modes keep existing content, so writing has to start behind what an earlier run
        // left.
        file.seek_to_end();
    } catch (const FileError& error) {
        // Also reached when the open succeeded but the seek failed, so the file must be given up
        // here and not merely left alone.
        file.abort();
        console.format("error %li when opening %s file ", error.os_error, failed_text);
        console.write(name);
        console.put('\n');
        return;
    }
    console.write(opened_text);
    console.write(name);
    console.put('\n');
    // Outside the try block: a FileError raised by this write goes on to the caller of
    // OutputFiles::open instead of being printed here.
    file.write(first_line);
}

// The separator also selects the layout: '_' goes between values and a tab goes after each one.
// Thresholds 100 and 2.5 give "100_2.5" for a file name, or "100\t2.5\t" for a heading with one
// column per channel. %g keeps six significant digits, so 1234567 becomes 1.23457e+06.
std::string thresholds_text(const CheckSettings& settings, char separator) {
    std::string text;
    for (int i = 0; i < settings.threshold_count; ++i) {
        if (separator == '_' && i > 0) text += '_';
        append_format(text, "%g", settings.jump_thresholds[i]);
        if (separator == '\t') text += '\t';
    }
    return text;
}

// int64_t may be plain long on some platforms, while %lli in a variable argument list needs
// exactly long long.
long long as_long(int64_t value) {
    return static_cast<long long>(value);
}

} // namespace

// The thresholds are part of the name, so runs with other thresholds normally write to another
// file; 100 and 2.5 add "_jump_100_2.5" before the extension.
std::string jump_file_name(const CheckSettings& settings) {
    return without_extension(settings.file_name) + "_jump_" + thresholds_text(settings, '_') +
           get_extension(settings.file_name);
}

std::string extract_file_name(const CheckSettings& settings) {
    return without_extension(settings.file_name) + "_extr" + get_extension(settings.file_name);
}

std::string lines_file_name(const CheckSettings& settings) {
    std::string name = without_extension(settings.file_name);
    append_format(name, "_lines_%lli_%lli_%lli", as_long(settings.min_line), as_long(settings.max_line),
                  as_long(settings.step));
    return name + get_extension(settings.file_name);
}

// Only the number of averaged values enters the name. Runs that differ just in channel, interval
// or frequency limits append to the same file, and the first line written by each tells them
// apart.
std::string frequency_file_name(const CheckSettings& settings) {
    std::string name = without_extension(settings.file_name);
    append_format(name, "_frequ_%i", settings.num_of_values);
    return name + get_extension(settings.file_name);
}

void OutputFiles::open(const CheckSettings& s, const CheckActions& actions, ConsoleOutput& console) {
    if (actions.jumps_to_file) {
        std::string first = thresholds_text(s, '\t');
        append_format(first,
                      "\t <--- these are the thresholds for each channel to report jumps in file %s, min line=%lli, "
                      "max line=%lli\n",
                      s.file_name.c_str(), as_long(s.min_line), as_long(s.max_line));
        open_one(jump_, jump_file_name(s), "opened jumping   file ", "jumping", first, console);
    }
    if (actions.extract_to_file) {
        // The first line is empty, so extracted lines follow without a heading.
        open_one(extract_, extract_file_name(s), "opened extract   file ", "extract", std::string(), console);
    }
    if (actions.lines_to_file) {
        std::string first;
        append_format(first, "Copied lines: file=%s, min line=%lli, max line=%lli, step=%lli, headlines=%lli\n",
                      s.file_name.c_str(), as_long(s.min_line), as_long(s.max_line), as_long(s.step),
                      as_long(s.headlines));
        open_one(lines_, lines_file_name(s), "opened lines     file ", "lines", first, console);
    }
    if (actions.frequency_to_file) {
        std::string first;
        append_format(first,
                      "Frequencies for channel %i, averaging over %i data points, interval=%g, min f=%g, max f=%g, "
                      "file=%s, min line=%lli, max line=%lli\n",
                      s.frequency_channel, s.num_of_values, s.interval, s.min_frequency, s.max_frequency,
                      s.file_name.c_str(), as_long(s.min_line), as_long(s.max_line));
        // Column titles go out together with the settings line, so each run's records in an
        // appended file have their own heading.
        first += "line number \ttime \tfrequency \tover/underflow \tremarks\n";
        open_one(frequency_, frequency_file_name(s), "opened frequency file ", "frequ", first, console);
    }
}

CheckOutputs OutputFiles::outputs(ConsoleOutput& console) {
    CheckOutputs outputs;
    outputs.console = &console;
    // A pointer is set only for an open file. LineChecker compares its file pointers with null
    // before writing, so a file that failed to open just drops out of the checks.
    if (jump_.is_open()) outputs.jump_file = &jump_;
    if (extract_.is_open()) outputs.extract_file = &extract_;
    if (lines_.is_open()) outputs.lines_file = &lines_;
    if (frequency_.is_open()) outputs.frequency_file = &frequency_;
    return outputs;
}

void OutputFiles::flush() {
    for (TextFile* file : {&jump_, &extract_, &lines_, &frequency_}) {
        // A FileError leaves the loop at once, so the files after the failing one are not flushed
        // by this call.
        if (file->is_open()) file->flush();
    }
}

void OutputFiles::close(ConsoleOutput& console) {
    for (TextFile* file : {&jump_, &extract_, &lines_, &frequency_}) {
        if (!file->is_open()) continue;
        // The handler sits inside the loop, so an error is printed and the loop moves on to the
        // next file.
        try {
            file->close();
        } catch (const FileError& error) {
            console.write("\r\n");
            console.write(os_error_text(error));
            console.write("\r\n");
        }
    }
}
