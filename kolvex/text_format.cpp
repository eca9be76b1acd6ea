/*
 * Formats straight into the spare capacity of the string, and a second time at the exact length
 * when the text did not fit.
 */
#include "kolvex/text_format.h"

#include <cstdarg>
#include <cstdio>

void append_format(std::string& out, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    // The first vsnprintf uses up arguments, so a second pass needs its own copy.
    va_copy(copy, arguments);
    std::size_t old_size = out.size();
    std::size_t room = out.capacity() - old_size;
    if (room < 128) room = 128;
    out.resize(old_size + room);
    // room + 1 lets the terminating null fall on the string's own terminator.
    int length = std::vsnprintf(out.data() + old_size, room + 1, pattern, arguments);
    va_end(arguments);
    if (length < 0) {
        out.resize(old_size);
    } else if (static_cast<std::size_t>(length) <= room) {
        out.resize(old_size + static_cast<std::size_t>(length));
    } else {
        out.resize(old_size + static_cast<std::size_t>(length));
        std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(length) + 1, pattern, copy);
    }
    va_end(copy);
}
