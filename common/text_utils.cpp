#include "common/text_utils.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Calls `visit(piece)` for every non-empty piece of `text` split at
// `separator`; stops early when `visit` returns false.
template <typename Visit>
void for_each_field(std::string_view text, char separator, Visit visit) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin && !visit(text.substr(begin, end - begin))) return;
        begin = end + 1;
    }
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index just past the last path separator ('/' or '\'), 0 when there is none.
std::size_t last_component_start(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Index of the '.' that starts the extension of the last path component, or npos.
std::size_t extension_dot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < last_component_start(name)) return std::string_view::npos;
    return dot;
}

// Appends bytes to a caller's buffer and silently drops what does not fit,
// keeping one byte for the terminating zero.
class BoundedWriter {
public:
    BoundedWriter(char* buffer, std::size_t size) : out_(buffer), end_(buffer + size - 1) {}
    void put(char c) {
        if (out_ < end_) *out_++ = c;
    }
    void put(const char* bytes, std::size_t length) {
        std::size_t room = static_cast<std::size_t>(end_ - out_);
        if (length > room) length = room;
        std::memcpy(out_, bytes, length);
        out_ += length;
    }
    bool full() const { return out_ >= end_; }
    // Drops trailing '0' bytes written since `mark`, and the byte at `mark`
    // too when nothing else is left after it.
    void trim_zeros_after(char* mark) {
        while (out_ > mark + 1 && out_[-1] == '0') --out_;
        if (out_ == mark + 1) out_ = mark;
    }
    char* here() const { return out_; }
    char* finish() {
        *out_ = '\0';
        return out_;
    }

private:
    char* out_;
    char* end_;
};

}  // namespace

int count_fields(std::string_view text, char separator) {
    int count = 0;
    for_each_field(text, separator, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

std::string get_field(std::string_view text, char separator, int index) {
    std::string result;
    if (index < 0) return result;
    int current = 0;
    for_each_field(text, separator, [&](std::string_view piece) {
        if (current++ == index) {
            result.assign(piece);
            return false;
        }
        return true;
    });
    return result;
}

int find_char(std::string_view text, char c, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return -1;
    std::size_t found = text.find(c, static_cast<std::size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int find_text(std::string_view text, std::string_view sub, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
    std::size_t found = text.find(sub, static_cast<std::size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int find_no_case(std::string_view text, std::string_view sub, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
    if (sub.size() > text.size()) return -1;
    // Compares lowered bytes in place instead of lowering copies.
    const std::size_t last = text.size() - sub.size();
    for (std::size_t i = static_cast<std::size_t>(start); i <= last; ++i) {
        std::size_t k = 0;
        while (k < sub.size() && lower_ascii(text[i + k]) == lower_ascii(sub[k])) ++k;
        if (k == sub.size()) return static_cast<int>(i);
    }
    return -1;
}

std::string right_from(std::string_view text, int start) {
    if (start < 0) start = 0;
    if (static_cast<std::size_t>(start) >= text.size()) return std::string();
    return std::string(text.substr(static_cast<std::size_t>(start)));
}

std::string& replace_extension(std::string& text, std::string_view new_extension) {
    std::size_t dot = extension_dot(text);
    if (dot != std::string::npos) text.erase(dot);
    text.append(new_extension);
    return text;
}

std::string without_extension(std::string_view name) {
    std::string copy(name);
    return replace_extension(copy, {});
}

std::string get_extension(std::string_view name) {
    std::size_t dot = extension_dot(name);
    if (dot == std::string_view::npos) return std::string();
    return std::string(name.substr(dot));
}

int format_number(char* buffer, std::size_t size, double value, int decimals) {
    if (buffer == nullptr || size == 0) return 0;

    // Beyond the range of a 32-bit integer (and for NaN) the C library decides.
    if (!(std::fabs(value) <= 2147483647.0)) {
        int length = std::snprintf(buffer, size, "%g", value);
        if (length < 0) {
            buffer[0] = '\0';
            return 0;
        }
        return static_cast<std::size_t>(length) < size ? length : static_cast<int>(size - 1);
    }

    BoundedWriter out(buffer, size);
    const bool negative = value < 0.0;
    double magnitude = negative ? -value : value;
    if (negative) out.put('-');

    // Integer part: at most ten digits, written back to front.
    const auto whole = static_cast<uint32_t>(magnitude);
    char digits[10];
    int n = 0;
    uint32_t rest = whole;
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    char ordered[10];
    for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
    out.put(ordered, static_cast<std::size_t>(n));

    // Fraction: one truncated digit at a time, never rounded.
    double fraction = magnitude - static_cast<double>(whole);
    if (decimals > 0) {
        out.put('.');
        for (int left = decimals; left > 0 && !out.full(); --left) {
            fraction *= 10.0;
            int digit = static_cast<int>(fraction);
            if (digit > 9) digit = 9;
            fraction -= digit;
            out.put(static_cast<char>('0' + digit));
        }
    } else if (decimals < 0 && fraction != 0.0 && !out.full()) {
        char* point = out.here();
        out.put('.');
        for (int left = decimals; left < 0 && fraction != 0.0 && !out.full(); ++left) {
            fraction *= 10.0;
            int digit = static_cast<int>(fraction);
            if (digit > 9) digit = 9;
            fraction -= digit;
            out.put(static_cast<char>('0' + digit));
        }
        // The digits stop at a zero fraction, but a fraction below the last
        // digit (1e-7 with six digits) still leaves zeros: drop them.
        out.trim_zeros_after(point);
    }
    return static_cast<int>(out.finish() - buffer);
}
