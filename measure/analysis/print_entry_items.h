#pragma once
// The text of one value item in an output line, written straight into the
// line buffer for every printed row: a number with its decimals, or a fixed
// text for an item that has no number, then a tab.

#include "common/fixed_decimals.h"
#include "common/text_utils.h"
#include "measure/analysis/channel_evaluation_values.h"
#include "measure/config/configuration.h"

#include <cstddef>
#include <cstdio>
#include <vector>

// Room of the fixed texts "unknown VT-type %i\t" and "illegal channel index %i\t".
constexpr std::size_t item_fixed_text_room = 48;

// The decimals of a printed item: its `second` truncated toward zero, kept
// within +-max_item_decimals so that the room for one number stays bounded.
// Plain numbers are written with up to six decimals.
constexpr int max_item_decimals = 100000;
inline int item_decimals(const ValueSpec& item) {
    if (!item.refers_to_channel()) return -6;
    const float second = item.second;
    if (!(second > -static_cast<float>(max_item_decimals))) return -max_item_decimals;
    if (!(second < static_cast<float>(max_item_decimals))) return max_item_decimals;
    return static_cast<int>(second);
}

// Bytes write_item_text may need for `decimals`.
inline std::size_t item_text_room(int decimals) {
    const std::size_t number_room = format_number_room(decimals) + 1;
    return number_room > item_fixed_text_room ? number_room : item_fixed_text_room;
}

// Writes the text of `item` with `decimals` (item_decimals), from the
// stream's `channels`, to `out`, which has room for
// item_text_room(decimals) bytes; returns the bytes written.
inline std::size_t write_item_text(char* out, const ValueSpec& item, int decimals,
                                   const std::vector<ChannelRun>& channels) {
    double value = 0.0;
    switch (look_up_value(channels, item, value)) {
    case ValueLookup::unknown_kind:
        return static_cast<std::size_t>(std::snprintf(out, item_fixed_text_room, "unknown VT-type %i\t", item.vt_type));
    case ValueLookup::outside_table:
        return static_cast<std::size_t>(
            std::snprintf(out, item_fixed_text_room, "illegal channel index %i\t", channel_number_of(item.number)));
    case ValueLookup::not_a_value:
        value = item.number; // a list item is always a number or a reference; be safe
        break;
    case ValueLookup::found:
    case ValueLookup::plain_number:
        break;
    }
    return static_cast<std::size_t>(put_number_and_tab(out, value, decimals) - out);
}
