#pragma once
// BlockTimeLosses: the values per channel a unit dropped, counted from the
// blocks' own times, so that every driver's losses are known (the vendor's
// library does not count them). A block from `start` to `end` should hold
// (end - start) / sample interval rows; the deficits of all blocks, summed,
// are what the unit lost plus what it still holds. The sum is read only
// where the unit held nothing: after a block that came with room to spare
// or a fetch that came empty. A full block may leave values in the unit's
// buffer, and the blocks after it then bring more rows than their time.
//
// Clock jitter and the unit's crystal against the computer's clock make a
// clean stream differ by a few rows: a sum within the tolerance counts 0.

#include <cstdint>
#include <optional>

class BlockTimeLosses {
public:
    // Where values went missing: the block with the largest deficit since
    // the unit last held nothing (its times span the gap in the raw data
    // file), and the values per channel lost there.
    struct Gap {
        int32_t block = 0;
        double start = 0.0;
        double end = 0.0;
        int64_t values = 0;
    };

    // A new stream at `sample_interval` seconds per sample (0 or less: no
    // interval granted, nothing can be known).
    void begin(double sample_interval);
    // A filled block; `drained` when it came with room to spare. A gap when
    // this block shows that more values went missing.
    std::optional<Gap> block(int32_t running_index, double start, double end, uint32_t rows, bool drained);
    // A fetch at `now` that came empty, `last_end` the end of the last
    // block (the unit held nothing).
    std::optional<Gap> empty_fetch(double now, double last_end);

    // Values per channel lost so far; -1 while nothing can be known.
    int64_t lost() const;

    // The rows a clean stream may differ by after `expected` rows.
    double tolerance(double expected) const;

private:
    std::optional<Gap> settle(double balance);

    double interval_ = 0.0;
    double balance_ = 0.0;  // rows expected minus rows delivered, over every block
    double expected_ = 0.0; // rows expected, over every block
    bool settled_ = false;  // a point where the unit held nothing was seen
    int64_t lost_ = 0;      // as of the last such point
    Gap worst_;             // the block with the largest deficit since then
    double worst_deficit_ = 0.0;
};
