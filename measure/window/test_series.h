#pragma once
// TestSeries: the readings of one single-channel test of one channel, kept
// until the next test of that channel. MeasureDlg keeps twelve, indexed by
// channel number (the test uses 1 to 10).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TestSeries {
public:
    struct Entry {
        double time = 0.0; // seconds since the start of the test, taken just before the reading
        int16_t value = 0;
    };

    TestSeries() = default;
    TestSeries(const TestSeries&) = delete;
    TestSeries& operator=(const TestSeries&) = delete;
    virtual ~TestSeries() { clear(true); }

    // Releases the entries (and the name when asked); capacity and count become 0.
    void clear(bool with_name);
    // Room for `wanted` readings under `name`. When the storage cannot be
    // had, the capacity is halved until it can, or until it is 10 or less
    // (then 0 when even that fails).
    void prepare(uint32_t wanted, const std::string& new_name);
    // Stores the reading while there is room; later ones are not kept.
    void add_reading(double time, int16_t value);

    std::string name = "undefined";
    uint32_t capacity = 0;
    uint32_t count = 0;
    std::unique_ptr<Entry[]> entries;
};

constexpr std::size_t test_series_count = 12;
using TestSeriesSet = std::array<TestSeries, test_series_count>;
