#include "common/lenient_text.h"
#include "common/text_utils.h"
#include "measure/config/configuration.h"

namespace {

// The kinds written as two letters before the channel number, tested in this order.
struct ChannelPrefix {
    const char* letters;
    int vt_type;
};
constexpr ChannelPrefix channel_prefixes[] = {
    {"av", vt_actual_value},
    {"ma", vt_moving_average},
    {"fr", vt_frequency},
};

// The text after the first ':' when that ':' is not the first byte.
bool find_second(std::string_view text, std::string_view& after_colon) {
    const int colon = find_char(text, ':', 0);
    if (colon <= 0) return false;
    after_colon = text.substr(static_cast<std::size_t>(colon) + 1);
    return true;
}

} // namespace

void parse_value_spec(std::string_view text, ValueSpec& spec) {
    text = trim_left(text);
    std::string_view after_colon;
    for (const ChannelPrefix& prefix : channel_prefixes) {
        if (find_no_case(text.substr(0, 2), prefix.letters, 0) == 0) {
            spec.vt_type = prefix.vt_type;
            spec.number = to_float_saturated(read_leading_number(text.substr(2)));
            spec.second = find_second(text, after_colon) ? to_float_saturated(read_leading_number(after_colon)) : -6.0f;
            return;
        }
    }
    spec.vt_type = vt_plain_number;
    spec.number = to_float_saturated(read_leading_number(text));
    if (find_second(text, after_colon)) spec.second = to_float_saturated(read_leading_number(after_colon));
}
