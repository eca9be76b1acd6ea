/*
 * Formats through snprintf the values that put_general does not write as short integers.
 */
#include "kolvex/report_text.h"

#include <cstdio>

namespace report_text {

char* put_general_slow(char* out, double value) {
    int length = std::snprintf(out, general_room, "%g", value);
    return out + (length > 0 ? length : 0);
}

} // namespace report_text
