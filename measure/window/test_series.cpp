/*
 * Storage is allocated once in prepare, and add_reading fills it without ever growing it.
 */
#include "measure/window/test_series.h"

#include <new>

void TestSeries::clear(bool with_name) {
    entries.reset();
    capacity = 0;
    count = 0;
    if (with_name) name = "undefined";
}

void TestSeries::prepare(uint32_t wanted, const std::string& new_name) {
    clear(!new_name.empty());
    if (!new_name.empty()) name = new_name;
    uint32_t size = wanted;
    while (size > 0) {
        // The nothrow form gives null instead of an exception, which drives the halving: 1000,
        // 500, 250, 125, 62, 31, 15, 7, then 0.
        entries.reset(new (std::nothrow) Entry[size]);
        if (entries) break;
        if (size <= 10) {
            size = 0;
            break;
        }
        size /= 2;
    }
    capacity = size;
}

void TestSeries::add_reading(double time, int16_t value) {
    if (count < capacity) {
        entries[count].time = time;
        entries[count].value = value;
        ++count;
    }
}
