#pragma once
// Writing texts into the formats the monitor speaks: JSON strings and numbers,
// and label values of the Prometheus text format. Both need UTF-8; the
// program's texts are byte strings, so a byte that does not belong to a valid
// UTF-8 sequence is written as U+FFFD. Templates over the output, so that the
// same code fills a std::string (a scrape) and a fixed buffer (an MQTT message
// built without allocating).

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A text of at most `room` bytes in a buffer that is not ours; what does not
// fit is left off and remembered.
class BoundedText {
public:
    BoundedText(char* buffer, std::size_t room) : buffer_(buffer), room_(room) {}
    void push_back(char c) {
        if (size_ < room_)
            buffer_[size_++] = c;
        else
            overflowed_ = true;
    }
    void append(std::string_view text) {
        if (text.size() > room_ - size_) {
            overflowed_ = true;
            text = text.substr(0, room_ - size_);
        }
        for (char c : text)
            buffer_[size_++] = c;
    }
    std::size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }
    std::string_view view() const { return {buffer_, size_}; }
    char* data() { return buffer_; }

private:
    char* buffer_;
    std::size_t room_;
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

namespace text_escape_detail {

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
inline std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (text.size() < length) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Calls `plain(c)` for every ASCII byte and copies valid multi-byte sequences.
template <class Out, class Plain>
void for_each_utf8(Out& out, std::string_view text, Plain plain) {
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            plain(static_cast<char>(c));
            ++at;
            continue;
        }
        const std::size_t length = utf8_sequence(text.substr(at));
        if (length == 0) {
            out.append(replacement);
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
}

} // namespace text_escape_detail

// `text` as a JSON string, quotes included.
template <class Out>
void append_json_string(Out& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    text_escape_detail::for_each_utf8(out, text, [&](char c) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                const char escaped[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
                out.append(std::string_view(escaped, sizeof escaped));
            } else {
                out.push_back(c);
            }
        }
    });
    out.push_back('"');
}

// A label value of the Prometheus text format, without its quotes.
template <class Out>
void append_label_value(Out& out, std::string_view text) {
    text_escape_detail::for_each_utf8(out, text, [&](char c) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.push_back(c);
        }
    });
}

// The shortest text that reads back as `value`; in JSON a value that is not
// finite becomes null.
template <class Out>
void append_number(Out& out, double value, bool json) {
    if (!std::isfinite(value)) {
        if (json)
            out.append("null");
        else
            out.append(std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf");
        return;
    }
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

template <class Out>
void append_integer(Out& out, uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// `name` as one MQTT topic level: '/', '+', '#' and control bytes become '_',
// bytes that are not UTF-8 U+FFFD (brokers refuse such topics), an empty
// name "_".
template <class Out>
void append_topic_level(Out& out, std::string_view name) {
    if (name.empty()) {
        out.push_back('_');
        return;
    }
    text_escape_detail::for_each_utf8(out, name, [&](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7F ? '_' : c);
    });
}
