/*
 * Turns a stream record into one line of JSON and back, and derives the description's file name
 * and the UTC time text. Writing puts the unit's start into the line twice, as text for people and
 * as microseconds; reading takes only the microseconds back. Reading checks the format number
 * before the other fields and fills a local record, so the caller's record changes only when the
 * whole line was good.
 */
#include "common/stream_description.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace {

using json = nlohmann::json;

constexpr std::string_view compressed_suffix = ".zst";

// A field of the record, of the wanted type, or a damaged record.
template <typename T>
bool take(const json& object, const char* key, T& out, std::string& why) {
    // find reports a missing key as end(); operator[] on a const object has no defined result for
    // one.
    const auto it = object.find(key);
    if (it == object.end()) {
        why = std::string("it has no \"") + key + "\"";
        return false;
    }
    // A number of another kind is converted, not refused: 2.7 read into an int gives 2. Text where
    // a number belongs throws and ends up below.
    try {
        out = it->get<T>();
    } catch (const json::exception&) {
        why = std::string("its \"") + key + "\" is not what it should be";
        return false;
    }
    return true;
}

} // namespace

std::string description_file_name(const std::string& raw_data_file) {
    std::string name = raw_data_file;
    // The strict size test keeps the subtraction from wrapping on short names, and a name that is
    // nothing but ".zst" stays whole.
    if (name.size() > compressed_suffix.size() &&
        name.compare(name.size() - compressed_suffix.size(), compressed_suffix.size(), compressed_suffix) == 0) {
        name.resize(name.size() - compressed_suffix.size());
    }
    return name + ".json";
}

void split_microseconds(int64_t microseconds, int64_t& seconds, int64_t& rest) {
    seconds = microseconds / 1000000;
    rest = microseconds % 1000000;
    // Division truncates toward zero, so -1 gives 0 seconds and a rest of -1; this turns it into
    // -1 seconds and 999999.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
}

int iso_utc_text(int64_t microseconds, char* out) {
    int64_t seconds = 0, rest = 0;
    split_microseconds(microseconds, seconds, rest);
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    // The 28 bytes are 19 for date and time, 8 for the fraction with its "Z", and the closing
    // null.
    const std::size_t length = std::strftime(out, 28, "%Y-%m-%dT%H:%M:%S", &utc);
    return static_cast<int>(length) + std::snprintf(out + length, 28 - length, ".%06dZ", static_cast<int>(rest));
}

std::string iso_utc_text(int64_t microseconds) {
    char text[40];
    const int length = iso_utc_text(microseconds, text);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string description_line(const StreamDescription& record) {
    // Written in this order, for people who read the file.
    using ordered = nlohmann::ordered_json;
    // Made an array explicitly: without channels it is written as [], where a default value would
    // be null, which read_description_line refuses.
    ordered channels = ordered::array();
    for (const DescribedChannel& channel : record.channels) {
        channels.push_back({{"channel", channel.channel}, {"name", channel.name}, {"unit", channel.unit}});
    }
    const ordered object = {
        {"format", record.format},
        {"first_block", record.first_block},
        {"raw_data_offset", record.raw_data_offset},
        {"continued", record.continued},
        {"unit_start_utc", iso_utc_text(record.unit_start_us)},
        {"unit_start_us", record.unit_start_us},
        {"time_zone", record.time_zone},
        {"utc_offset_s", record.utc_offset_s},
        {"channels", channels},
        {"interval_asked_us", record.interval_asked_us},
        {"interval_granted_us", record.interval_granted_us},
        {"block_asked_us", record.block_asked_us},
        {"block_granted_us", record.block_granted_us},
        {"raw_data_mode", record.raw_data_mode},
        {"version", record.version},
        {"simulated", record.simulated},
    };
    // Indent -1 keeps the object on one line, and a line feed inside a name is escaped. The
    // default error handler would throw on invalid UTF-8.
    return object.dump(-1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

DescriptionRead read_description_line(std::string_view line, StreamDescription& record, std::string& why) {
    // The last argument turns parse exceptions off; a bad line comes back as a discarded value.
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        why = "it is no JSON object";
        return DescriptionRead::damaged;
    }
    StreamDescription read;
    if (!take(object, "format", read.format, why)) return DescriptionRead::damaged;
    // Tested before the other fields are read, so that a higher format with a changed layout is
    // reported as newer, not as damaged.
    if (read.format > description_format) {
        why = "it was written in format " + std::to_string(read.format) + " by a newer version";
        return DescriptionRead::newer;
    }
    json channels;
    // The chain stops at the first field that fails, so `why` names that one.
    const bool complete =
        take(object, "first_block", read.first_block, why) &&
        take(object, "raw_data_offset", read.raw_data_offset, why) && take(object, "continued", read.continued, why) &&
        take(object, "unit_start_us", read.unit_start_us, why) && take(object, "time_zone", read.time_zone, why) &&
        take(object, "utc_offset_s", read.utc_offset_s, why) && take(object, "channels", channels, why) &&
        take(object, "interval_asked_us", read.interval_asked_us, why) &&
        take(object, "interval_granted_us", read.interval_granted_us, why) &&
        take(object, "block_asked_us", read.block_asked_us, why) &&
        take(object, "block_granted_us", read.block_granted_us, why) &&
        take(object, "raw_data_mode", read.raw_data_mode, why) && take(object, "version", read.version, why) &&
        take(object, "simulated", read.simulated, why);
    if (!complete) return DescriptionRead::damaged;
    if (!channels.is_array()) {
        why = "its \"channels\" is no list";
        return DescriptionRead::damaged;
    }
    for (const json& entry : channels) {
        DescribedChannel channel;
        if (!entry.is_object() || !take(entry, "channel", channel.channel, why) ||
            !take(entry, "name", channel.name, why) || !take(entry, "unit", channel.unit, why)) {
            return DescriptionRead::damaged;
        }
        read.channels.push_back(std::move(channel));
    }
    record = std::move(read);
    return DescriptionRead::ok;
}
