/*
 * Turns the program's arguments into a CheckSettings and echoes most of what was understood to the
 * console. parse_command_line works from left to right and hands each compound argument to a
 * helper that splits it at underscores. The number readers report no errors, so a malformed number
 * does not stop the parse. An optional argument that is absent leaves the defaults of
 * CheckSettings in place. decode_actions is a separate step that turns the stored action letters
 * into flags.
 */
#include "kolvex/command_line.h"

#include "common/text_utils.h"
#include "kolvex/lenient_number.h"

#include <string>

// Order and repeats make no difference and unknown letters are skipped: "jjxL" sets
// jumps_to_screen and lines_to_file.
CheckActions decode_actions(std::string_view actions) {
    CheckActions a;
    for (char c : actions) {
        switch (c) {
        case 'e':
            a.extract_to_screen = true;
            break;
        case 'E':
            a.extract_to_file = true;
            break;
        case 'j':
            a.jumps_to_screen = true;
            break;
        case 'J':
            a.jumps_to_file = true;
            break;
        case 'l':
            a.lines_to_screen = true;
            break;
        case 'L':
            a.lines_to_file = true;
            break;
        case 'f':
            a.frequency_to_screen = true;
            break;
        case 'F':
            a.frequency_to_file = true;
            break;
        default:
            break;
        }
    }
    return a;
}

namespace {

// The position of a value is the column it applies to. The count is raised from its present value,
// so `settings` must arrive with threshold_count at 0 for count and positions to agree.
void read_jump_values(std::string_view text, CheckSettings& settings, ConsoleOutput& console) {
    int fields = count_fields(text, '_');
    for (int i = 0; i < fields; ++i) {
        // Keeps the write below inside jump_thresholds. With 53 fields, columns 0 to 49 are
        // stored, ignored_thresholds becomes 3 and the loop ends.
        if (i >= max_columns) {
            settings.ignored_thresholds = fields - max_columns;
            console.format("only the first %i jump values are used: the other %i are ignored\n", max_columns,
                           settings.ignored_thresholds);
            break;
        }
        double value = read_lenient_double(get_field(text, '_', i));
        settings.jump_thresholds[i] = value;
        ++settings.threshold_count;
        console.format("channel %i has jump threshold %g\n", i, value);
    }
}

void read_line_range(std::string_view text, CheckSettings& settings, ConsoleOutput& console) {
    int fields = count_fields(text, '_');
    settings.min_line = read_lenient_integer(get_field(text, '_', 0));
    settings.max_line = read_lenient_integer(get_field(text, '_', 1));
    // "10_20" has two fields, so step and headlines keep the values they had.
    if (fields >= 3) settings.step = read_lenient_integer(get_field(text, '_', 2));
    if (fields >= 4) settings.headlines = read_lenient_integer(get_field(text, '_', 3));
    console.format("extracting lines from number %lli to %lli, step %lli\n", static_cast<long long>(settings.min_line),
                   static_cast<long long>(settings.max_line), static_cast<long long>(settings.step));
}

void read_frequency_pars(std::string_view text, CheckSettings& settings) {
    settings.frequency_channel = read_lenient_int32(get_field(text, '_', 0));
    settings.num_of_values = read_lenient_int32(get_field(text, '_', 1));
    settings.min_frequency = read_lenient_double(get_field(text, '_', 2));
    settings.max_frequency = read_lenient_double(get_field(text, '_', 3));
}

} // namespace

bool parse_command_line(int argc, const char* const* argv, CheckSettings& settings, ConsoleOutput& console) {
    // argc counts the program name too, so 4 means three real arguments. Nothing has been stored
    // or printed at this point.
    if (argc < 4) return false;
    settings.file_name = argv[1];
    settings.actions = argv[2];
    read_jump_values(argv[3], settings, console);
    if (argc > 4) {
        settings.extract_string = argv[4];
        console.write("extracting lines containing: ");
        // User text goes through write, not format, so a percent sign in it is not taken for a
        // conversion.
        console.write(settings.extract_string);
        console.put('\n');
    }
    if (argc > 5) read_line_range(argv[5], settings, console);
    if (argc > 6) read_frequency_pars(argv[6], settings);
    if (argc > 7) {
        settings.interval = read_lenient_double(argv[7]);
        // An interval implies that the frequency argument was given too, so the channel and window
        // printed here have already been read.
        console.format("calculate frequency using channel %i with %i data points  and interval %g\n",
                       settings.frequency_channel, settings.num_of_values, settings.interval);
    }
    return true;
}
