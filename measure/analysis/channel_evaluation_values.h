#pragma once
// Looking up the value a ValueSpec refers to in the channels of a stream,
// shared by the channel evaluation and the print entries. A channel reference names a channel by
// its number truncated toward zero; bit 0x10 means its current value, 0x08
// its moving average, 0x20 its frequency, tested in that order.

#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

#include <cstdint>
#include <vector>

// What a lookup found.
enum class ValueLookup {
    found,         // `out` holds the value
    unknown_kind,  // a channel in the table, but none of the three kinds
    outside_table, // a channel number that has no entry
    plain_number,  // `out` holds the ValueSpec's number
    not_a_value,   // neither a channel reference nor a plain number
};

// The channel number of a reference: `number` truncated toward zero. Numbers
// beyond the range of an int come back as INT32_MIN, which is never in a table.
inline int32_t channel_number_of(float number) {
    if (!(number > -2147483648.0f && number < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(number);
}

template <typename Channel>
inline bool in_channel_table(const std::vector<Channel>& channels, int32_t n) {
    return n >= 0 && static_cast<std::size_t>(n) < channels.size();
}

// The value of channel `entry` that `vt_type` selects, or false for none of the kinds.
inline bool channel_value_of_kind(const ChannelRun& entry, int vt_type, double& out) {
    if (vt_type & vt_value_bit) {
        out = entry.value;
    } else if (vt_type & vt_mav_bit) {
        out = entry.mav.average();
    } else if (vt_type & vt_frequency_bit) {
        out = entry.frequency;
    } else {
        return false;
    }
    return true;
}

// `channels`: the stream's, one per channel entry.
inline ValueLookup look_up_value(const std::vector<ChannelRun>& channels, const ValueSpec& spec, double& out) {
    if (spec.vt_type & vt_channel_bit) {
        const int32_t n = channel_number_of(spec.number);
        if (!in_channel_table(channels, n)) return ValueLookup::outside_table;
        return channel_value_of_kind(channels[static_cast<std::size_t>(n)], spec.vt_type, out)
                   ? ValueLookup::found
                   : ValueLookup::unknown_kind;
    }
    if (spec.vt_type & vt_plain_number) {
        out = spec.number;
        return ValueLookup::plain_number;
    }
    return ValueLookup::not_a_value;
}

// Stand-ins where a start value or an operand cannot be had.
namespace value_marker {
constexpr float start_unknown_kind = -8.888e-08f;
constexpr float start_outside_table = -9.999e-09f;
constexpr float start_not_a_value = -7.777e-07f;
constexpr float operand_unknown_kind = -5.555e-05f;
constexpr float operand_outside_table = -6.666e-06f;
constexpr float operand_not_a_value = -0.0004444f;
} // namespace value_marker
