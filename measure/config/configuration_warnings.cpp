/*
 * Reads a configuration file a second time, after it has loaded, and collects messages about
 * doubtful lines. The entries and the channel numbers they define are gathered first, and only
 * then is each entry passed to the check for its kind, so an item may name a channel defined
 * further down. The checks walk an entry's triples by key and share one WarningCollector, which
 * tests single fields and appends to the result. The loaded configuration is consulted where the
 * written text is not enough: for whether a channel is measured and for the threshold it got.
 */
#include "measure/config/configuration_warnings.h"

#include "common/exact_number.h"
#include "common/file_error.h"
#include "common/lenient_text.h"
#include "common/text_utils.h"
#include "measure/config/config_file_reader.h"
#include "measure/config/threshold_field.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace {

// The warning in configuration_warnings spells out "channels 1 to 10", so its text has to change
// together with this limit.
constexpr int highest_unit_channel = 10; // the unit's inputs are 1 to 10
constexpr int lowest_condition = 1;
// The message in check_print_entry says "1 to 6" in words and must follow both limits.
constexpr int highest_condition = 6;
// For these conditions the second field of CONDITION is a channel number and is looked up; for the
// others it is only checked to be a number.
constexpr int conditions_naming_a_channel[] = {2, 4};

// Keys the loader stores but nothing in the program uses.
constexpr std::string_view keys_without_effect[] = {"SAVE_VALUE", "SAVE_MAV", "DISP_VALUE", "DISP_MAV", "RESET_MAV"};

// "%g" keeps six significant digits, so 1234567 shows as 1.23457e+06; where every digit matters,
// other formatting is used.
std::string number_text(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// True when all of `text` (white space around it allowed) is what the
// lenient reader takes: a sign and digits, for numbers also a fraction and an exponent.
bool is_whole_number(std::string_view text, bool integer) {
    // After trimming, i moves over the text once, and the text counts as a number only if i ends
    // exactly at its end.
    text = trim(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Moves i over a run of digits and returns its length, so 0 tells the caller that no digit
    // stood there.
    auto digits = [&] {
        const std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - first;
    };
    // Digits before and after the point are added up, so ".5" and "5." both pass while "." alone,
    // with a count of 0, does not. With `integer` set, "2.5" stops at the point and fails the end
    // test.
    std::size_t mantissa = digits();
    if (!integer) {
        if (i < text.size() && text[i] == '.') {
            ++i;
            mantissa += digits();
        }
        // An exponent counts only after a mantissa digit, so "e5" fails; "1e" and "1e+" fail too,
        // because the exponent needs digits of its own.
        if (mantissa > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
            if (digits() == 0) return false;
        }
    }
    return mantissa > 0 && i == text.size();
}

// Turns doubtful fields into warnings that carry the line of their triple. It holds only a
// reference to the caller's vector, which must outlive it, and the warnings stand in the order in
// which the checks find them.
class WarningCollector {
public:
    explicit WarningCollector(std::vector<ConfigWarning>& out) : out_(out) {}

    void add(int line, std::string text) { out_.push_back(ConfigWarning{line, std::move(text)}); }

    // A field that should hold a number but does not, all of it.
    void check_number(const ConfigTriple& triple, std::string_view field, bool integer) {
        if (is_whole_number(field, integer)) return;
        // The value is read with the same kind of lenient reader that the flag asks for, so the
        // message shows what the text yields. An empty field ends up here as well, since it has no
        // digit.
        const double read = integer ? read_leading_integer(field) : read_leading_number(field);
        add(triple.line, triple.key + ": \"" + std::string(field) + "\" is not " +
                             (integer ? "a whole number" : "a number") + "; it reads as " + number_text(read));
    }

    // A moving average larger than a stream may have.
    void check_average_size(const ConfigTriple& triple, std::string_view field) {
        // The size is compared as a double, so a number too large for an int is still measured
        // against the limit. A size equal to the limit passes.
        const double size = read_leading_number(field);
        if (size <= max_mav_size) return;
        // The division counts 125000 values as one MB, which is 8 bytes a value, and drops the
        // remainder.
        add(triple.line, triple.key + ": a moving average of " + number_text(size) + " values is above the largest, " +
                             std::to_string(max_mav_size) + " (" + std::to_string(max_mav_size / 125000) +
                             " MB); the stream does not start");
    }

    // The flags belong to the fields by position: {false, true, false} expects a number, a whole
    // number and a number. Flags beyond the last field are passed over, so a shortened line gives
    // no warning, and fields beyond the last flag are not looked at.
    void check_fields(const ConfigTriple& triple, std::initializer_list<bool> integer_fields) {
        const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
        std::size_t i = 0;
        for (bool integer : integer_fields) {
            if (i < fields.size()) check_number(triple, fields[i], integer);
            ++i;
        }
    }

    // A value item: its number, its decimals and, for a channel kind, the channel.
    void check_value_spec(const ConfigTriple& triple, std::string_view field, const std::set<int>& channels) {
        std::string_view text = trim(field);
        // The length test must come first, because find_prefix reads the first two characters
        // unconditionally.
        const bool channel_kind =
            text.size() >= 2 && (find_prefix(text, "av") || find_prefix(text, "ma") || find_prefix(text, "fr"));
        if (channel_kind) text.remove_prefix(2);
        // For "av3:2" the prefix is gone by now, so "3:2" splits at 1 into the number "3" and the
        // decimals "2". Without a colon the position is npos, and substr then takes the whole text
        // as the number.
        const std::size_t colon = text.find(':');
        const std::string_view number = text.substr(0, colon);
        if (!is_whole_number(number, false)) {
            add(triple.line, triple.key + ": \"" + std::string(trim(field)) + "\" holds no number" +
                                 (channel_kind ? " of a channel" : "") + "; it reads as " +
                                 number_text(read_leading_number(number)));
            // Without a readable number there is no channel to look up, so one warning is enough
            // for the item.
            return;
        }
        if (colon != std::string_view::npos && colon > 0 && !is_whole_number(text.substr(colon + 1), false)) {
            add(triple.line, triple.key + ": \"" + std::string(trim(field)) + "\" has no number of decimals after ':'");
        }
        // The number is passed on as a double, so that check_channel can still see a fraction such
        // as the one in "av3.5".
        if (channel_kind) check_channel(triple, std::string(trim(field)), read_leading_number(number), channels);
    }

    // Channel 0 is no input of the unit; its entry is there in every table
    // and reads 0, so naming it (av0 as a start value of 0) is no mistake.
    void check_channel(const ConfigTriple& triple, const std::string& item, double number,
                       const std::set<int>& channels) {
        const int channel = static_cast<int>(number);
        // The comparison with the truncated value rejects fractions: 3.5 becomes channel 3, which
        // differs from 3.5, and is reported even when channel 3 has an entry.
        if (static_cast<double>(channel) == number && (channel == 0 || channels.count(channel) != 0)) return;
        add(triple.line,
            triple.key + ": " + item + " names channel " + number_text(number) + ", which has no ENTRY_CHANNEL");
    }

private:
    static bool find_prefix(std::string_view text, const char* letters) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "AV" matches "av".
        // `letters` must be lower case, and `text` must hold at least two characters.
        return (text[0] | 0x20) == letters[0] && (text[1] | 0x20) == letters[1];
    }

    std::vector<ConfigWarning>& out_;
};

using Entry = std::vector<ConfigTriple>;

// Checks the triples after the head, which the caller has already handled. The key decides how the
// parameter is taken: as one number, as fields by position or as a value item. A key without a
// branch here gives no warning.
void check_channel_entry(WarningCollector& out, const Entry& entry, const std::set<int>& channels) {
    for (std::size_t i = 1; i < entry.size(); ++i) {
        const ConfigTriple& triple = entry[i];
        const std::string& key = triple.key;
        // This test stands apart from the chain below, so a key without effect is reported for
        // that and its fields are still checked as numbers.
        for (std::string_view ignored : keys_without_effect) {
            if (key == ignored) out.add(triple.line, key + " is read but has no effect");
        }
        if (key == "TYPE" || key == "ACTION" || key == "MAV" || key == "RESET_MAV" || key == "SAVE_VALUE" ||
            key == "SAVE_MAV") {
            out.check_number(triple, triple.parameter, true);
            if (key == "MAV") out.check_average_size(triple, triple.parameter);
        } else if (key == "DISP_VALUE" || key == "DISP_MAV") {
            out.check_fields(triple, {true, true});
        } else if (key == "JUMP_THRESHOLD") {
            out.check_number(triple, triple.parameter, false);
        } else if (key == "VAL_FOR_FREQUENCY_CALC") {
            out.check_fields(triple, {false, true, false});
            const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
            // The second field is the size of a moving average and falls under the same limit as
            // MAV.
            if (fields.size() > 1) out.check_average_size(triple, fields[1]);
        } else if (key == "MAV_ALARM") {
            out.check_fields(triple, {true, false, true, true});
            const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
            // The fourth field is the minimum interval. Zero passes; only a value below it is
            // reported.
            if (fields.size() > 3 && read_leading_integer(fields[3]) < 0) {
                out.add(triple.line, key + ": the minimum interval " + std::string(trim(fields[3])) +
                                         " is negative; the alarm repeats in every row");
            }
        } else if (key == "START_VALUE") {
            out.check_value_spec(triple, triple.parameter, channels);
        } else if (key == "FUNCTION") {
            const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
            if (!fields.empty()) out.check_number(triple, fields[0], true);
            // The second field is a value item like START_VALUE, so a channel named there is
            // looked up as well.
            if (fields.size() > 1) out.check_value_spec(triple, fields[1], channels);
        }
    }
}

// A measured channel's threshold goes through the window's digits-only
// field (and the headless path reads it alike): a fraction, or a number the
// loaded value or the field cannot hold, streams with another threshold.
void check_threshold_field(WarningCollector& out, const Entry& entry, const ChannelEntry& channel) {
    for (std::size_t i = 1; i < entry.size(); ++i) {
        const ConfigTriple& triple = entry[i];
        // Text that is no number already has its warning from check_channel_entry, so it is left
        // out here and the line is not reported twice.
        if (triple.key != "JUMP_THRESHOLD" || !is_whole_number(triple.parameter, false)) continue;
        const double written = read_leading_number(triple.parameter);
        const double used = jump_threshold_field_value(channel.jump_threshold);
        // Written as 20 the value comes back as 20 and nothing is said. 2.5 comes back as 2, the
        // even neighbour, and 16777217 as 16777216, the nearest float, so both are reported.
        if (written == used) continue;
        out.add(triple.line, "JUMP_THRESHOLD: " + exact_number_text(written) +
                                 " cannot be shown exactly in the threshold field; it streams as " +
                                 exact_number_text(used));
    }
}

// Here a bad number, an interval above the limit and a doubtful whole number in
// MIN_FREE_DISK_SPACE are looked for; other keys pass without a word.
void check_common_entry(WarningCollector& out, const Entry& entry) {
    for (std::size_t i = 1; i < entry.size(); ++i) {
        const ConfigTriple& triple = entry[i];
        if (triple.key == "MEASUREMENT_INTERVAL" || triple.key == "RAW_DATA_MAX_SIZE") {
            out.check_number(triple, triple.parameter, false);
            // The longest block duration the driver's 32-bit argument can ask for.
            constexpr double longest_interval_us = 4294967295.0;
            const double interval = read_leading_number(triple.parameter);
            if (triple.key == "MEASUREMENT_INTERVAL" && interval > longest_interval_us) {
                // "%.0f" writes a large double out in full, up to 309 digits, and the buffer has
                // room for that.
                char microseconds[400];
                std::snprintf(microseconds, sizeof microseconds, "%.0f", interval);
                out.add(triple.line, "MEASUREMENT_INTERVAL: " + std::string(microseconds) +
                                         " us is longer than the longest interval, 4294967295 us; "
                                         "Start Stream refuses it");
            }
        } else if (triple.key == "MIN_FREE_DISK_SPACE") {
            const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
            // Only the second field has to be a whole number; a line with a single field is left
            // alone.
            if (fields.size() > 1) out.check_number(triple, fields[1], true);
        }
    }
}

void check_print_entry(WarningCollector& out, const Entry& entry, const std::set<int>& channels) {
    for (std::size_t i = 1; i < entry.size(); ++i) {
        const ConfigTriple& triple = entry[i];
        const std::string& key = triple.key;
        if (key == "MAX_FILE_SIZE") {
            out.check_number(triple, triple.parameter, false);
        } else if (key == "PRINT_TIME") {
            out.check_number(triple, triple.parameter, true);
        } else if (key == "CONDITION") {
            out.check_fields(triple, {true, false});
            const std::vector<std::string_view> fields = split_fields(triple.parameter, ';');
            // A missing or unreadable condition becomes 0, which lies outside the range and is
            // therefore reported just below.
            const int condition = fields.empty() ? 0 : read_leading_integer(fields[0]);
            if (condition < lowest_condition || condition > highest_condition) {
                out.add(triple.line, key + ": condition " + std::to_string(condition) +
                                         " is not one of 1 to 6; the entry never prints");
            }
            for (int naming : conditions_naming_a_channel) {
                if (condition == naming && fields.size() > 1) {
                    // The cast drops a fraction before the lookup, so a second field of 3.7 is
                    // looked up as channel 3.
                    out.check_channel(triple, "condition " + std::to_string(condition),
                                      static_cast<int>(read_leading_number(fields[1])), channels);
                }
            }
        } else if (key == "VALUES_TO_FILE" || key == "VALUES_TO_DLG") {
            // Each field is a value item of its own: "av1:2;ma2:-6" is checked as "av1:2" and as
            // "ma2:-6".
            for (std::string_view field : split_fields(triple.parameter, ';')) {
                out.check_value_spec(triple, field, channels);
            }
        } else if (key == "CLEAR_MAVS") {
            for (std::string_view field : split_fields(triple.parameter, ';')) {
                out.check_number(triple, field, true);
                // The lookup follows even when the field is no number. Such a field reading as 0
                // gets only the first warning, because channel 0 passes check_channel.
                out.check_channel(triple, "clearing " + std::string(trim(field)), read_leading_integer(field),
                                  channels);
            }
        }
    }
}

} // namespace

std::vector<ConfigWarning> configuration_warnings(const Configuration& config, const std::string& file_name) {
    std::vector<Entry> entries;
    try {
        ConfigFileReader reader(file_name);
        for (;;) {
            const Entry& entry = reader.read_entry();
            // An empty entry marks the end of the file. It is not stored, so front() is valid for
            // every entry in the loops below.
            if (entry.empty()) break;
            entries.push_back(entry);
        }
    } catch (const FileError&) {
        // Entries read before the failure are dropped too, so the result is either for the whole
        // file or empty.
        return {};
    }
    // The channels that an ENTRY_CHANNEL names; the others are default entries.
    std::set<int> channels;
    // This has to be finished before any check runs; otherwise an item naming a channel defined
    // later in the file would be reported.
    for (const Entry& entry : entries) {
        if (entry.front().key == "ENTRY_CHANNEL") channels.insert(read_leading_integer(entry.front().parameter));
    }

    std::vector<ConfigWarning> warnings;
    WarningCollector out(warnings);
    // Keeps the warning about a measured channel outside the unit to one for each number, even if
    // the file repeats the entry.
    std::set<int> reported_measured;
    for (const Entry& entry : entries) {
        const ConfigTriple& head = entry.front();
        if (head.key == "ENTRY_CHANNEL") {
            out.check_number(head, head.parameter, true);
            const int index = read_leading_integer(head.parameter);
            // The number comes from the file, so it must be held against the size of the table
            // before it serves as an index.
            if (index >= 0 && static_cast<std::size_t>(index) < config.channels.size()) {
                const ChannelEntry& channel = config.channels[static_cast<std::size_t>(index)];
                const bool measured = channel.action == 1 && (channel.type & 1) != 0;
                // insert stands last, so a number is recorded only when its warning is really due.
                if (measured && (index < 1 || index > highest_unit_channel) && reported_measured.insert(index).second) {
                    out.add(head.line, "ENTRY_CHANNEL " + std::to_string(index) +
                                           " is a measured channel, but the unit has channels 1 to 10 only");
                }
            }
            check_channel_entry(out, entry, channels);
            // The threshold is compared only for measured channels within the unit's range. As
            // this follows the other checks, a JUMP_THRESHOLD warning can stand after one for a
            // later line of the same entry.
            if (index >= 1 && index <= highest_unit_channel &&
                static_cast<std::size_t>(index) < config.channels.size() &&
                config.channels[static_cast<std::size_t>(index)].is_measured()) {
                check_threshold_field(out, entry, config.channels[static_cast<std::size_t>(index)]);
            }
        } else if (head.key == "ENTRY_COMMON") {
            check_common_entry(out, entry);
        } else if (head.key == "ENTRY_PRINT") {
            check_print_entry(out, entry, channels);
        }
    }
    return warnings;
}

std::string config_warning_line(const std::string& file_name, const ConfigWarning& warning) {
    std::string line = file_name + ": line " + std::to_string(warning.line) + ": warning: " + warning.text;
    // The file name and quoted fields may contain line breaks; blanks in their place keep each
    // warning on one line.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}
