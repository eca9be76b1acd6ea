#pragma once
// RecordingIndex: what one pass over a recording learns, kept small: the
// min/max pyramid, where each base bucket of samples begins in the files,
// the block lines (times, running index) and the gaps they show. Filled by
// the IndexBuilder's thread while the window reads it: every member below
// the lock is guarded by it, and readers take copies or query under it.

#include "viewer/pyramid.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// Where the lines of a base bucket begin: the first line after the last
// sample of the bucket before, with the checker's line count of its part.
struct Checkpoint {
    uint32_t part = 0;
    int64_t line_before = 0; // lines of the part before this offset
    uint64_t offset = 0;
};

struct BlockRecord {
    uint64_t end_sample = 0; // samples up to and with the block's last row
    double start_time = 0.0;
    double end_time = 0.0;
    int64_t running_index = 0;
    int64_t count = 0;
    uint32_t part = 0;   // where its block line is: the part
    uint64_t offset = 0; // and the byte where that line begins (for the part's description)
};

enum class GapKind {
    new_stream,     // the running index began again at 1
    blocks_missing, // the running index skips blocks
    time_missing,   // a block does not begin where the one before ended
};

struct Gap {
    uint64_t before_sample = 0; // the first sample after the gap
    GapKind kind = GapKind::new_stream;
    int64_t blocks_missing = 0;
    double seconds = 0.0; // time between the blocks (0 for a new stream)
};

// The text for a gap, as the viewer shows it.
std::string gap_text(const Gap& gap);

class RecordingIndex {
public:
    explicit RecordingIndex(int channels) : pyramid_(channels) {}

    int channels() const { return pyramid_.channels(); }

    // --- written by the builder ---
    void append(const std::vector<ChannelStats>& buckets, const std::vector<Checkpoint>& checkpoints,
                const std::vector<BlockRecord>& blocks, const std::vector<Gap>& gaps, uint64_t sample_count);
    void finish(uint64_t sample_count, const std::string& error);
    std::atomic<uint64_t> bytes_done{0};

    // --- read by the window ---
    bool finished() const;
    std::string error() const;
    uint64_t sample_count() const;
    // Statistics of [first, last) per channel, see Pyramid::query.
    void query(uint64_t first, uint64_t last, uint64_t resolution, ChannelStats* out) const;
    // The same for `columns` columns of `samples_per_column` from `first`, in
    // one hold of the lock, as far as indexed: `out` gets columns × channels
    // entries; returns how many columns lie wholly inside the index.
    int query_columns(double first, double samples_per_column, int columns, ChannelStats* out) const;
    // Room for about `samples` samples, so that growing moves nothing.
    void reserve(uint64_t samples);
    // Checkpoint of base bucket `bucket`; none beyond what is indexed.
    std::optional<Checkpoint> checkpoint(uint64_t bucket) const;
    uint64_t base_buckets() const;
    // Copies of the base statistics of buckets [first, last).
    std::vector<ChannelStats> base_stats(uint64_t first, uint64_t last) const;
    std::vector<Gap> gaps(uint64_t first, uint64_t last) const;
    // The time of a sample within its stream in seconds, from the block
    // lines; none when the recording has no block lines.
    std::optional<double> sample_time(uint64_t sample) const;
    bool has_times() const;
    // The block a sample belongs to (rows after the last block line: the
    // last block); none without block lines.
    std::optional<BlockRecord> block_of(uint64_t sample) const;
    std::size_t memory_bytes() const;

private:
    mutable std::mutex lock_; // guards everything below
    Pyramid pyramid_;
    std::vector<Checkpoint> checkpoints_;
    std::vector<BlockRecord> blocks_;
    std::vector<Gap> gaps_;
    uint64_t sample_count_ = 0;
    bool finished_ = false;
    std::string error_;
};

} // namespace viewer
