/*
 * Sets process-wide state, so call it before starting threads that format numbers.
 */
#include "common/c_numbers.h"

#include <clocale>

void keep_c_numbers() {
    std::setlocale(LC_NUMERIC, "C");
}
