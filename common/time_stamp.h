#pragma once
// TimeStamp: wall-clock moments with milliseconds, in UTC or shifted to the
// local wall clock (offset and daylight saving from the system's zone rules).

#include <string>

class TimeStamp {
public:
    explicit TimeStamp(bool take_now = false, bool local = false);
    virtual ~TimeStamp() = default;

    double set_now(bool local);
    double seconds_since() const; // current UTC seconds minus the stored seconds
    // mode 1: the stored seconds broken down without zone conversion;
    // other modes: (seconds + mode) taken as UTC and shown in local time.
    std::string format(const char* pattern, int mode) const;
    std::string time_of_day_text() const; // "%02u:%02u:%02u.%03u"
    // Writes time_of_day_text into `out` (room for 13 bytes); returns its length (12).
    int time_of_day_text(char* out) const;
    int milliseconds() const;

    double seconds = 0.0;
};

// Date and time text for now: date style 1 "%d.%m.%y ", 2 "%y-%m-%d ", other none;
// then "%H:%M:%S" if with_time; then ".%03lu" milliseconds if with_milliseconds.
std::string build_stamp_text(bool with_milliseconds, int date_style, bool with_time, bool local);
