// load_configuration: applies the entries of a configuration file, one block
// at a time, directly to the configuration. Errors are raised as FileError
// inside and turned into the result 27401 and an error text at the end, so
// that whatever was applied before the failing key stays applied.

#include "common/file_error.h"
#include "common/lenient_text.h"
#include "measure/config/config_file_reader.h"
#include "measure/config/configuration.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The check against this limit runs before the channel list grows, so a mistyped number in the
// file cannot make the list longer than 1000 entries.
constexpr int highest_channel_index = 999;
constexpr const char* illegal_value_text = "Illegal value of the key";

// Does not return: the exception ends the current block and the reading of the remaining file.
// load_configuration catches it and gives 27401, so `cause` reaches the caller through the error
// text and not as the result.
[[noreturn]] void raise(int cause, const std::string& message) {
    throw FileError{cause, -1, message};
}

std::string line_text(int line) {
    return std::to_string(line);
}

// "<file>: <what> in line <n>: <key>", the form of most of the loader's messages.
[[noreturn]] void raise_key_error(int cause, const std::string& file_name, const char* what,
                                  const ConfigTriple& triple) {
    raise(cause, file_name + ": " + what + " in line " + line_text(triple.line) + ": " + triple.key);
}

[[noreturn]] void raise_argument_count(const std::string& file_name, const ConfigTriple& triple, int needed) {
    raise(config_illegal_channel_key, file_name + ": line " + line_text(triple.line) + ": Key " + triple.key +
                                          " needs " + std::to_string(needed) + " arguments");
}

// The ';'-separated values of a parameter, empty pieces skipped; a value
// past the last one reads as empty (and so as 0).
class Fields {
public:
    // The pieces are views into `parameter`, not copies. The string behind it must outlive this
    // object, so pass a string that stays alive and copy a piece before storing it in the
    // configuration.
    explicit Fields(std::string_view parameter) : pieces_(split_fields(parameter, ';')) {}
    int count() const { return static_cast<int>(pieces_.size()); }
    // The range check lets callers ask for fixed positions without looking at count() first. Since
    // empty pieces are skipped, positions shift: in "1;;7" the 7 is at index 1, and index 2 reads
    // as empty.
    std::string_view text(int index) const {
        return index >= 0 && index < count() ? pieces_[static_cast<std::size_t>(index)] : std::string_view();
    }
    int integer(int index) const { return read_leading_integer(text(index)); }
    double number(int index) const { return read_leading_number(text(index)); }

private:
    std::vector<std::string_view> pieces_;
};

// Cuts at the upper end: "3e9" becomes 2000000000, while a smaller value passes as it was read.
double clamped_file_size(const std::string& parameter) {
    const double size = read_leading_number(parameter);
    return size > max_configured_file_size ? max_configured_file_size : size;
}

// Every field of `parameter` parsed into one working ValueSpec, a copy appended per
// field, so that a plain number without ':' takes the decimals of the field before.
void append_value_specs(const std::string& parameter, std::vector<ValueSpec>& specs) {
    // Starts from the defaults on each call, so decimals carry over within one parameter but not
    // from one key to the next. For "2.5:3;4" the second spec has number 4 and second 3. The list
    // itself is extended, so a repeated key adds to the values of the earlier one.
    ValueSpec working;
    const Fields fields(parameter);
    for (int i = 0; i < fields.count(); ++i) {
        parse_value_spec(fields.text(i), working);
        specs.push_back(working);
    }
}

// Applies the blocks of one file to a configuration.
class ConfigurationLoader {
public:
    ConfigurationLoader(Configuration& config, const std::string& file_name)
        : config_(config), file_name_(file_name), reader_(file_name) {}

    // One pass over the file: each block is applied before the next is read, and an empty entry
    // ends the loop. The first triple of a block names its kind, compared exactly and with upper
    // and lower case distinct; an unknown kind stops the load, while the blocks before it stay
    // applied.
    void load() {
        for (;;) {
            const std::vector<ConfigTriple>& entry = reader_.read_entry();
            if (entry.empty()) return;
            const std::string& key = entry.front().key;
            if (key == "ENTRY_CHANNEL") {
                apply_channel_block(entry);
            } else if (key == "ENTRY_COMMON") {
                apply_common_block(entry);
            } else if (key == "ENTRY_PRINT") {
                apply_print_block(entry);
            } else {
                raise_key_error(config_illegal_entry_keyword, file_name_, "Illegal entry keyword", entry.front());
            }
        }
    }

private:
    // A block for an index that already exists changes that entry instead of replacing it. Single
    // settings take the last value given, while FUNCTION and MAV_ALARM add to what earlier blocks
    // left there.
    void apply_channel_block(const std::vector<ConfigTriple>& entry) {
        const ConfigTriple& head = entry.front();
        const int index = read_leading_integer(head.parameter);
        if (index < 0 || index > highest_channel_index) {
            raise(config_illegal_channel_index, "Illegal index " + std::to_string(index) + " for keyword " + head.key +
                                                    " in line " + line_text(head.line) + " of configuration file " +
                                                    file_name_);
        }
        // Fills the gap up to the index with default entries, because the position in the list is
        // the channel number. If the first block is for channel 3, the list gets four entries and
        // channels 0 to 2 keep the name "unknown". The cast is sound because negative indexes were
        // refused above.
        while (config_.channels.size() <= static_cast<std::size_t>(index))
            config_.channels.emplace_back();
        for (std::size_t i = 1; i < entry.size(); ++i) {
            // Looked up anew for every key: the list does not grow inside a block,
            // but a reference kept across blocks would not survive growth.
            apply_channel_key(config_.channels[static_cast<std::size_t>(index)], entry[i]);
        }
    }

    void apply_channel_key(ChannelEntry& channel, const ConfigTriple& triple) {
        const std::string& key = triple.key;
        const std::string& parameter = triple.parameter;
        if (key == "TYPE") {
            channel.type = read_leading_integer(parameter);
        } else if (key == "NAME") {
            channel.name = parameter;
        } else if (key == "UNIT") {
            channel.unit = parameter;
        } else if (key == "ACTION") {
            channel.action = read_leading_integer(parameter);
        } else if (key == "START_VALUE") {
            // Parsed into the existing spec, so a repeated START_VALUE that is a plain number
            // without ':' keeps the decimals of the one before.
            parse_value_spec(parameter, channel.start_value);
        } else if (key == "FUNCTION") {
            // Each FUNCTION key adds one term, and the list keeps file order. "3;av2" gives
            // operation 3, multiply, with the actual value of channel 2 as operand. The count of
            // fields is not checked, and the term starts from defaults, so nothing carries over
            // from the previous key.
            const Fields fields(parameter);
            FunctionTerm term;
            term.operation = fields.integer(0);
            parse_value_spec(fields.text(1), term.operand);
            channel.functions.push_back(term);
        } else if (key == "MAV") {
            // The size as written and the window are kept apart: MAV 100 followed by MAV 0 leaves
            // mav_size at 0 and mav_window at 100.
            channel.mav_size = read_leading_integer(parameter);
            // A size of 0 or below keeps the window size; such an entry
            // never feeds its average.
            if (channel.mav_size > 0) channel.mav_window = static_cast<uint32_t>(channel.mav_size);
        } else if (key == "RESET_MAV") {
            channel.reset_mav = read_leading_integer(parameter);
        } else if (key == "MAV_ALARM") {
            const Fields fields(parameter);
            // Skipped empty pieces are not counted: "1;5;2;60;" has four fields and is refused.
            // The program must not contain ';' either, since its text would be split and the count
            // would exceed five.
            if (fields.count() != 5) raise_argument_count(file_name_, triple, 5);
            MavAlarm alarm;
            alarm.direction = fields.integer(0);
            alarm.threshold = fields.number(1);
            alarm.actions = fields.integer(2);
            alarm.min_seconds = fields.integer(3);
            // Copied into a string of its own, because the field is a view into the triple's
            // parameter and the alarm outlives that.
            alarm.program = std::string(trim(fields.text(4)));
            channel.alarms.push_back(std::move(alarm));
        } else if (key == "SAVE_VALUE") {
            channel.save_value = read_leading_integer(parameter);
        } else if (key == "SAVE_MAV") {
            channel.save_mav = read_leading_integer(parameter);
        } else if (key == "DISP_VALUE") {
            const Fields fields(parameter);
            // A missing second number reads as 0, so "1" gives {1, 0} and also replaces a second
            // number set earlier.
            channel.disp_value = {fields.integer(0), fields.integer(1)};
        } else if (key == "DISP_MAV") {
            const Fields fields(parameter);
            channel.disp_mav = {fields.integer(0), fields.integer(1)};
        } else if (key == "JUMP_THRESHOLD") {
            channel.jump_threshold = to_float_saturated(read_leading_number(parameter));
        } else if (key == "VAL_FOR_FREQUENCY_CALC") {
            const Fields fields(parameter);
            if (fields.count() != 3) raise_argument_count(file_name_, triple, 3);
            // The special modes 4321 and 4322 are whole numbers that a float holds exactly, so the
            // later comparison with == still works after the narrowing.
            channel.frequency_mode = to_float_saturated(fields.number(0));
            channel.frequency_count = fields.integer(1);
            channel.frequency_factor = to_float_saturated(fields.number(2));
        } else {
            raise_key_error(config_illegal_channel_key, file_name_, "Illegal channel subentry keyword", triple);
        }
    }

    void apply_common_block(const std::vector<ConfigTriple>& entry) {
        // The title comes from the head of the block, so a further ENTRY_COMMON replaces it, even
        // with an empty text. Other single settings change when their key appears again, and disk
        // space limits accumulate.
        config_.title = entry.front().parameter;
        for (std::size_t i = 1; i < entry.size(); ++i) {
            const ConfigTriple& triple = entry[i];
            const std::string& key = triple.key;
            const std::string& parameter = triple.parameter;
            if (key == "MEASUREMENT_INTERVAL") {
                config_.measurement_interval = read_leading_number(parameter);
            } else if (key == "MIN_FREE_DISK_SPACE") {
                const Fields fields(parameter);
                if (fields.count() != 2) {
                    raise_key_error(config_illegal_parameter_count, file_name_, "Illegal number of parameters", triple);
                }
                // "D:\data;500" watches D:\data with a minimum of 500 units, which is 500,000,000
                // bytes. The path is copied as written, without trimming.
                config_.disk_space_limits.push_back(DiskSpaceLimit{std::string(fields.text(0)), fields.integer(1)});
            } else if (key == "RAW_DATA_FILENAME") {
                config_.raw_data_filename = parameter;
            } else if (key == "RAW_DATA_MAX_SIZE") {
                config_.raw_data_max_size = clamped_file_size(parameter);
            } else if (key == "RAW_DATA_ROTATE") {
                if (!parse_rotation_period(parameter, config_.raw_data_rotate)) {
                    raise_key_error(config_illegal_common_key, file_name_, illegal_value_text, triple);
                }
            } else if (key == "COMPRESS_PARTS") {
                if (!parse_part_compression(parameter, config_.part_keeping)) {
                    raise_key_error(config_illegal_common_key, file_name_, illegal_value_text, triple);
                }
            } else if (key == "KEEP_PARTS_DAYS") {
                // part_budget throws before the assignment on an illegal value, so the earlier
                // budget then remains.
                config_.part_keeping.keep_days = part_budget(parameter, triple);
            } else if (key == "KEEP_PARTS_BYTES") {
                config_.part_keeping.keep_bytes = part_budget(parameter, triple);
            } else if (key == "LOG_FILENAME") {
                config_.log_filename = parameter;
            } else if (key == "METRICS_ADDRESS") {
                config_.metrics_address = std::string(trim(parameter));
            } else if (key == "MQTT_BROKER") {
                config_.mqtt_broker = std::string(trim(parameter));
            } else if (key == "MQTT_TOPIC") {
                config_.mqtt_topic = std::string(trim(parameter));
            } else {
                raise_key_error(config_illegal_common_key, file_name_, "Illegal common subentry keyword", triple);
            }
        }
    }

    // A budget of the finished parts: a number of 0 (no limit) or more.
    double part_budget(const std::string& parameter, const ConfigTriple& triple) const {
        const double value = read_leading_number(parameter);
        // Written as a negated comparison so that NaN is refused along with negative numbers. The
        // empty text needs its own test: it would read as 0, which means no limit, and a forgotten
        // value would pass as a deliberate one.
        if (!(value >= 0.0) || trim(parameter).empty()) {
            raise_key_error(config_illegal_common_key, file_name_, illegal_value_text, triple);
        }
        return value;
    }

    void apply_print_block(const std::vector<ConfigTriple>& entry) {
        // Unlike channels, print entries have no number of their own: each block appends a new
        // one, even when the name repeats or the block has no further keys. The entry exists
        // before its keys are applied, so a failing key leaves it partly filled.
        config_.prints.emplace_back();
        const std::size_t index = config_.prints.size() - 1;
        config_.prints[index].name = entry.front().parameter;
        for (std::size_t i = 1; i < entry.size(); ++i)
            apply_print_key(config_.prints[index], entry[i]);
    }

    void apply_print_key(PrintEntry& print, const ConfigTriple& triple) {
        const std::string& key = triple.key;
        const std::string& parameter = triple.parameter;
        if (key == "FILENAME") {
            print.filename = parameter;
        } else if (key == "MAX_FILE_SIZE") {
            print.max_file_size = clamped_file_size(parameter);
        } else if (key == "ROTATE") {
            if (!parse_rotation_period(parameter, print.rotate)) {
                raise_key_error(config_illegal_print_key, file_name_, illegal_value_text, triple);
            }
        } else if (key == "CONDITION") {
            const Fields fields(parameter);
            // The count of fields is not checked: "1" alone gives condition 1 with the value 0.
            print.condition = fields.integer(0);
            print.condition_value = fields.number(1);
        } else if (key == "PRINT_TIME") {
            print.print_time = read_leading_integer(parameter);
        } else if (key == "VALUES_TO_FILE") {
            append_value_specs(parameter, print.values_to_file);
        } else if (key == "VALUES_TO_DLG") {
            append_value_specs(parameter, print.values_to_dlg);
        } else if (key == "CLEAR_MAVS") {
            const Fields fields(parameter);
            // Appends, so a repeated key extends the list; "1;;3" adds 1 and 3.
            for (int i = 0; i < fields.count(); ++i)
                print.clear_mavs.push_back(fields.integer(i));
        } else {
            raise_key_error(config_illegal_print_key, file_name_, "Illegal print subentry keyword", triple);
        }
    }

    Configuration& config_;
    // A reference to the caller's string, which must outlive the loader. This holds in
    // load_configuration, where the loader is a local object.
    const std::string& file_name_;
    ConfigFileReader reader_;
};

} // namespace

// Applies the file on top of the present contents without resetting them. Loading twice into one
// object would append the prints, functions, alarms and disk space limits again, so start from a
// fresh Configuration.
int Configuration::load_configuration(const std::string& file_name, std::string& error_text) {
    error_text.clear();
    try {
        // Constructed inside the try block, so that an exception from setting up the reader also
        // becomes an error text and the result 27401.
        ConfigurationLoader loader(*this, file_name);
        loader.load();
        return 0;
    } catch (const FileError& error) {
        error_text = os_error_text(error);
    } catch (const std::exception&) {
        // Out of memory and the like: reported as an unspecified file error.
        error_text = os_error_text(FileError{cause_generic, -1, file_name});
    }
    return config_load_failed;
}
