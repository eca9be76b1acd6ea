/*
 * Builds the texts around a print entry's rows: the start line, the heading line and the text of a
 * value item in a window. The heading line is put together from one time column heading and one
 * item heading per value, each ending with its own tab so that it stands over its column. An item
 * is resolved in a fixed order: a constant needs no table, a channel number is checked against the
 * table before it is used as an index, and only then does the kind of value matter.
 */
#include "measure/analysis/print_entry_texts.h"

#include "common/text_utils.h"
#include "measure/analysis/channel_evaluation_values.h"

#include <cstdio>
#include <cstring>

namespace {

// printf into a std::string; for texts that are built once, not per row.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    // The first call only measures. The second may write size() + 1 bytes because its terminating
    // zero lands on the string's own terminator. A format error (negative) and an empty text both
    // give an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace

std::string start_line_text(const PrintEntry& entry, const std::string& local_stamp, bool simulated_unit) {
    return formatted(simulated_unit ? "%s\tStart Measurement \t%s\tsimulated unit\n" : "%s\tStart Measurement \t%s\n",
                     local_stamp.c_str(), entry.name.c_str());
}

std::string item_heading_text(const ValueSpec& item, const std::vector<ChannelEntry>& channels) {
    if (!item.refers_to_channel()) return formatted("constant %g\t", static_cast<double>(item.number));
    const int32_t n = channel_number_of(item.number);
    if (!in_channel_table(channels, n)) return formatted("illegal channel index %i\t", n);
    const ChannelEntry& channel = channels[static_cast<std::size_t>(n)];
    // The bits are tested in this order, so an item with several of them set gets the heading of
    // the first match; with none of them it is the bare channel name.
    if (item.vt_type & vt_value_bit)
        return formatted("%s [%s] (actual value)\t", channel.name.c_str(), channel.unit.c_str());
    if (item.vt_type & vt_mav_bit)
        return formatted("%s [%s] (moving average)\t", channel.name.c_str(), channel.unit.c_str());
    if (item.vt_type & vt_frequency_bit) return formatted("%s [Hz] (frequency)\t", channel.name.c_str());
    return formatted("%s\t", channel.name.c_str());
}

std::string heading_line_text(const PrintEntry& entry, const std::vector<ChannelEntry>& channels,
                              double clock_resolution) {
    std::string text;
    switch (entry.print_time) {
    case print_time_kind::date_and_time:
        text = "date + time of working up data point\t";
        break;
    case print_time_kind::time_of_day:
        text = "time of working up data point\t";
        break;
    case print_time_kind::run_clock_seconds:
        // Twelve decimals keep a fine tick visible: 1e-9 s per tick reads 0.000000001000.
        text =
            formatted("seconds since meas.start when working up data point (resolution = %.12f)\t", clock_resolution);
        break;
    case print_time_kind::point_number:
        text = "index of data point\t";
        break;
    case print_time_kind::measured_time:
        text = "calculated time of the measurement of the data point\t";
        break;
    // Without a time column there is no heading and no tab either, so the line starts with the
    // first item.
    default:
        break;
    }
    for (const ValueSpec& item : entry.values_to_file)
        text += item_heading_text(item, channels);
    text += "\n";
    return text;
}

std::string item_window_text(const ValueSpec& item, const std::vector<ChannelRun>& channels) {
    if (!item.refers_to_channel()) return formatted("%g\t", static_cast<double>(item.number));
    const int32_t n = channel_number_of(item.number);
    if (!in_channel_table(channels, n)) return formatted("illegal channel index %i\t", n);
    double value = 0.0;
    if (!channel_value_of_kind(channels[static_cast<std::size_t>(n)], item.vt_type, value))
        return formatted("unknown VT-type %i\t", item.vt_type);
    // %g keeps six significant digits, so 1234567 shows as 1.23457e+06.
    return formatted("%g", value);
}
