#pragma once
// Seconds since 1970 of a local date and time, as the moves aside by time
// and the stamps of parts count them.

#include <ctime>

inline std::time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    broken.tm_isdst = -1;
    return std::mktime(&broken);
}
