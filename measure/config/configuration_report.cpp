/*
 * Turns a Configuration into a readable text with one item per line, and runs the check that loads
 * a file, prints this text and lists the warnings. The report goes from the common settings
 * through the disk space limits and channels to the prints; the write functions append to one
 * ReportWriter, whose text is moved out at the end. Coded numbers are printed as they are, many
 * followed by their meaning in parentheses. The check loads first and stops on a failed load, so a
 * partly filled configuration is never reported.
 */
#include "measure/config/configuration_report.h"

#include "measure/config/configuration_warnings.h"

#include <cstdio>
#include <ostream>
#include <string_view>

namespace {

// Seven significant digits: what a float holds, without its binary noise
// (0.00001 shows as 1e-05, not 9.99999975e-06).
std::string float_text(float value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
    return buffer;
}

std::string double_text(double value) {
    char buffer[64];
    // Fifteen digits give back a decimal number as it was typed: 0.1 shows as 0.1 and not
    // 0.10000000000000001, and 2000000000.0 shows as 2000000000 without an exponent.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A parameter text in double quotes; control bytes are shown as \xNN so
// that every item stays on its own line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Without the conversion, a byte of 128 or above would be negative where char is signed
        // and would count as a control byte. As it is, such bytes pass unchanged and a tab becomes
        // \x09. Quotes and backslashes are not escaped, so Windows paths read as they were
        // written.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// A budget of the finished parts, or that there is none.
std::string budget_text(double value, const char* unit) {
    // 30 with the unit " days" gives "30 days", and 0 gives "no limit". The unit brings its own
    // leading blank.
    return value > 0.0 ? double_text(value) + unit : "no limit";
}

std::string hex_text(int value) {
    char buffer[24];
    // The conversion is there because %x expects an unsigned argument.
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
    return buffer;
}

// The number of a channel reference is kept as a float, but a channel number prints without a
// fraction: 'av3' gives "actual value of channel 3". A type outside the named kinds, such as
// 0x118, is shown in hexadecimal. That tells it apart from vt_none, since value_spec_text gives
// "none" for both.
std::string value_spec_meaning(const ValueSpec& spec) {
    switch (spec.vt_type) {
    case vt_actual_value:
        return "actual value of channel " + float_text(spec.number);
    case vt_moving_average:
        return "moving average of channel " + float_text(spec.number);
    case vt_frequency:
        return "frequency of channel " + float_text(spec.number);
    case vt_plain_number:
        return "number";
    case vt_none:
        return "no value";
    default:
        return "VT-type " + hex_text(spec.vt_type);
    }
}

// A condition without a case here is reported as "never", so a new one needs its own text. The
// condition value is printed next to it by write_print.
const char* condition_meaning(int condition) {
    switch (condition) {
    case 1:
        return "every row";
    case 2:
        return "smoothed average of the channel below 0 and its MAV at or above 0";
    case 3:
        return "run-clock seconds since the last line";
    case 4:
        return "moving average of the channel is full";
    case 5:
        return "points since the last line";
    case 6:
        return "measured seconds since the last line";
    default:
        return "never";
    }
}

// Codes without a case, such as 3, 4 and 6, are reported as having no time column.
const char* print_time_meaning(int print_time) {
    switch (print_time) {
    case 1:
        return "local date and time";
    case 2:
        return "local time of day";
    case 5:
        return "run-clock seconds";
    case 7:
        return "point number";
    case 8:
        return "computed measuring time";
    default:
        return "no time column";
    }
}

// Collects the report in one string. Neither method escapes anything, so texts from the file must
// go through quoted() first, or a line break in them would split an item.
class ReportWriter {
public:
    // One indent step is two blanks: line(2, "mav_size", "100") gives four blanks and "mav_size:
    // 100".
    void line(int indent, std::string_view label, const std::string& value) {
        text_.append(static_cast<std::size_t>(indent) * 2, ' ');
        text_ += label;
        text_ += ": ";
        text_ += value;
        text_ += '\n';
    }
    void heading(int indent, const std::string& label) {
        text_.append(static_cast<std::size_t>(indent) * 2, ' ');
        text_ += label;
        text_ += '\n';
    }
    // Moves the text out and leaves the writer without defined contents, so call it once, as the
    // last step.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// The count comes first, so an empty list still shows as 0. Each spec follows one step deeper, for
// example "av3:2  (actual value of channel 3)".
void write_value_specs(ReportWriter& out, std::string_view label, const std::vector<ValueSpec>& specs) {
    out.line(2, label, std::to_string(specs.size()));
    for (const ValueSpec& spec : specs)
        out.heading(3, value_spec_text(spec) + "  (" + value_spec_meaning(spec) + ")");
}

void write_channel(ReportWriter& out, std::size_t index, const ChannelEntry& channel) {
    out.heading(1, "channel " + std::to_string(index));
    out.line(2, "name", quoted(channel.name));
    out.line(2, "unit", quoted(channel.unit));
    // Computed means the whole value is 2, while measured tests bit 0. Type 3 therefore shows as
    // measured, and type 0 or 4 gets no remark.
    out.line(2, "type",
             std::to_string(channel.type) + (channel.type == 2         ? "  (computed)"
                                             : (channel.type & 1) != 0 ? "  (measured)"
                                                                       : ""));
    // Any action other than 0 counts as evaluated here, as in applies_terms(); is_measured() is
    // stricter and needs exactly 1.
    out.line(2, "action", std::to_string(channel.action) + (channel.action == 0 ? "  (intake only)" : "  (evaluated)"));
    out.line(2, "start_value",
             value_spec_text(channel.start_value) + "  (" + value_spec_meaning(channel.start_value) + ")");
    out.line(2, "functions", std::to_string(channel.functions.size()));
    for (const FunctionTerm& term : channel.functions) {
        out.heading(3, "operation " + std::to_string(term.operation) + " operand " + value_spec_text(term.operand) +
                           "  (" + value_spec_meaning(term.operand) + ")");
    }
    // The size as written in the file; the window kept from an earlier MAV above 0 is not shown.
    out.line(2, "mav_size", std::to_string(channel.mav_size));
    out.line(2, "jump_threshold", float_text(channel.jump_threshold));
    // Exact comparison is right here, because both special values are held exactly by a float. Any
    // other value, 4321.5 for instance, is taken as the cross level itself.
    out.line(2, "frequency_mode",
             float_text(channel.frequency_mode) + (channel.frequency_mode == frequency_mode_off ? "  (no frequency)"
                                                   : channel.frequency_mode == frequency_mode_mav_level
                                                       ? "  (cross level: MAV)"
                                                       : "  (cross level)"));
    out.line(2, "frequency_count",
             std::to_string(channel.frequency_count) +
                 (channel.frequency_count == frequency_count_adaptive ? "  (adaptive)" : ""));
    out.line(2, "frequency_factor", float_text(channel.frequency_factor));
    out.line(2, "alarms", std::to_string(channel.alarms.size()));
    for (const MavAlarm& alarm : channel.alarms) {
        out.heading(3, "direction " + std::to_string(alarm.direction) + " threshold " + double_text(alarm.threshold) +
                           " actions " + std::to_string(alarm.actions) + " min_seconds " +
                           std::to_string(alarm.min_seconds) + " program " + quoted(alarm.program));
    }
    out.line(2, "reset_mav", std::to_string(channel.reset_mav));
    out.line(2, "save_value", std::to_string(channel.save_value));
    out.line(2, "save_mav", std::to_string(channel.save_mav));
    out.line(2, "disp_value", std::to_string(channel.disp_value[0]) + ";" + std::to_string(channel.disp_value[1]));
    out.line(2, "disp_mav", std::to_string(channel.disp_mav[0]) + ";" + std::to_string(channel.disp_mav[1]));
}

void write_print(ReportWriter& out, std::size_t index, const PrintEntry& print) {
    out.heading(1, "print " + std::to_string(index));
    out.line(2, "name", quoted(print.name));
    out.line(2, "filename", quoted(print.filename));
    out.line(2, "max_file_size", double_text(print.max_file_size));
    out.line(2, "rotate", rotation_period_text(print.rotate));
    // Number and value are joined as in the file, so "3;60" shows as "3;60  (run-clock seconds
    // since the last line)".
    out.line(2, "condition",
             std::to_string(print.condition) + ";" + double_text(print.condition_value) + "  (" +
                 condition_meaning(print.condition) + ")");
    out.line(2, "print_time", std::to_string(print.print_time) + "  (" + print_time_meaning(print.print_time) + ")");
    write_value_specs(out, "values_to_file", print.values_to_file);
    write_value_specs(out, "values_to_dlg", print.values_to_dlg);
    std::string clear;
    for (int n : print.clear_mavs) {
        // Each number adds at least one character, so an empty string means that none has been
        // written yet. The same test after the loop stands for an empty list.
        if (!clear.empty()) clear += ';';
        clear += std::to_string(n);
    }
    out.line(2, "clear_mavs", clear.empty() ? "none" : clear);
}

} // namespace

// Writes a spec in the notation of the file, with the second number always shown: a moving average
// of channel 2 with second 0 becomes "ma2:0". A plain number has no prefix and gives, for example,
// "2.5:3".
std::string value_spec_text(const ValueSpec& spec) {
    std::string prefix;
    switch (spec.vt_type) {
    case vt_actual_value:
        prefix = "av";
        break;
    case vt_moving_average:
        prefix = "ma";
        break;
    case vt_frequency:
        prefix = "fr";
        break;
    case vt_plain_number:
        break;
    default:
        return "none";
    }
    return prefix + float_text(spec.number) + ":" + float_text(spec.second);
}

// The file name serves the first line alone; the values come from `config` as it stands, and
// nothing is read again.
std::string configuration_report(const Configuration& config, const std::string& file_name) {
    ReportWriter out;
    out.line(0, "configuration file", file_name.empty() ? "none (defaults)" : quoted(file_name));
    out.heading(0, "common");
    out.line(1, "title", quoted(config.title));
    out.line(1, "log_filename", quoted(config.log_filename));
    out.line(1, "raw_data_filename", quoted(config.raw_data_filename));
    out.line(1, "raw_data_max_size", double_text(config.raw_data_max_size));
    out.line(1, "raw_data_rotate", rotation_period_text(config.raw_data_rotate));
    out.line(1, "compress_parts", part_compression_text(config.part_keeping));
    out.line(1, "keep_parts_days", budget_text(config.part_keeping.keep_days, " days"));
    out.line(1, "keep_parts_bytes", budget_text(config.part_keeping.keep_bytes, " bytes"));
    out.line(1, "measurement_interval", double_text(config.measurement_interval));
    out.line(0, "disk_space_limits", std::to_string(config.disk_space_limits.size()));
    for (const DiskSpaceLimit& limit : config.disk_space_limits) {
        // MB means 1,000,000 bytes here, the unit of DiskSpaceLimit::minimum.
        out.heading(1, "path " + quoted(limit.path) + " minimum " + std::to_string(limit.minimum) + " MB");
    }
    // The count includes default entries that fill gaps below a higher channel number: a file that
    // describes just channel 3 reports four channels.
    out.line(0, "channels", std::to_string(config.channels.size()));
    for (std::size_t i = 0; i < config.channels.size(); ++i)
        write_channel(out, i, config.channels[i]);
    out.line(0, "prints", std::to_string(config.prints.size()));
    for (std::size_t i = 0; i < config.prints.size(); ++i)
        write_print(out, i, config.prints[i]);
    return out.take();
}

// Returns 1 when the load fails, or when `strict` is set and there are warnings; otherwise 0. The
// report goes to `out`, errors and warnings to `err`, so the two can be separated.
int run_configuration_check(const std::string& file_name, std::ostream& out, std::ostream& err, bool strict) {
    Configuration config;
    if (!file_name.empty()) {
        std::string error_text;
        if (config.load_configuration(file_name, error_text) != 0) {
            // One line, also for a file name with a line break in it.
            for (char& c : error_text) {
                if (c == '\n' || c == '\r') c = ' ';
            }
            err << error_text << '\n';
            return 1;
        }
    }
    out << configuration_report(config, file_name);
    // Without a file the defaults are reported and no warnings are looked for, even when `strict`
    // is set.
    if (file_name.empty()) return 0;
    const std::vector<ConfigWarning> warnings = configuration_warnings(config, file_name);
    for (const ConfigWarning& warning : warnings)
        err << config_warning_line(file_name, warning) << '\n';
    // The conditional applies to the whole of `strict && !warnings.empty()`. Without `strict` the
    // warnings are still written, but the result stays 0.
    return strict && !warnings.empty() ? 1 : 0;
}
