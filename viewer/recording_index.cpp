/*
 * Holds what indexing has found so far behind one mutex, so that one thread can add to it while
 * others ask. append, reserve and finish change the state; the other methods here copy or compute
 * under the lock and return no reference into the members, since a growing vector may move its
 * elements. Blocks and gaps are searched by bisection, so append must receive them in ascending
 * sample order, across calls as well. The sample count changes in the same hold as the data it
 * covers, and the queries hand it to the pyramid.
 */
#include "viewer/recording_index.h"

#include <algorithm>
#include <cstdio>

namespace viewer {

// `text` is a local buffer, but returning it builds a std::string, so the caller gets its own
// copy.
std::string gap_text(const Gap& gap) {
    char text[128];
    switch (gap.kind) {
    case GapKind::new_stream:
        return "new stream";
    case GapKind::blocks_missing:
        std::snprintf(text, sizeof text, "%lld blocks missing (%.3f s)", static_cast<long long>(gap.blocks_missing),
                      gap.seconds);
        return text;
    case GapKind::time_missing:
        std::snprintf(text, sizeof text, "%.3f s missing", gap.seconds);
        return text;
    }
    // Reached only by a value outside the enumeration.
    return {};
}

void RecordingIndex::append(const std::vector<ChannelStats>& buckets, const std::vector<Checkpoint>& checkpoints,
                            const std::vector<BlockRecord>& blocks, const std::vector<Gap>& gaps,
                            uint64_t sample_count) {
    // One hold for the whole batch: a reader sees all of it, with the matching sample count, or
    // none.
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t n = static_cast<std::size_t>(pyramid_.channels());
    // `buckets` lies flat, n channel entries per bucket: with 4 channels, 12 entries are 3
    // buckets. An incomplete group at the end would not be taken.
    for (std::size_t i = 0; i + n <= buckets.size(); i += n)
        pyramid_.append_base(&buckets[i]);
    checkpoints_.insert(checkpoints_.end(), checkpoints.begin(), checkpoints.end());
    blocks_.insert(blocks_.end(), blocks.begin(), blocks.end());
    gaps_.insert(gaps_.end(), gaps.begin(), gaps.end());
    sample_count_ = sample_count;
}

void RecordingIndex::finish(uint64_t sample_count, const std::string& error) {
    // The error and the final count are set in the same hold as finished_, so whoever sees
    // finished() true can then read both as final.
    std::lock_guard<std::mutex> hold(lock_);
    pyramid_.finish();
    sample_count_ = sample_count;
    error_ = error;
    finished_ = true;
}

bool RecordingIndex::finished() const {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

std::string RecordingIndex::error() const {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

uint64_t RecordingIndex::sample_count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sample_count_;
}

void RecordingIndex::query(uint64_t first, uint64_t last, uint64_t resolution, ChannelStats* out) const {
    std::lock_guard<std::mutex> hold(lock_);
    pyramid_.query(first, last, resolution, sample_count_, out);
}

int RecordingIndex::query_columns(double first, double samples_per_column, int columns, ChannelStats* out) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Cut to a whole number, so it is 0 when a column is narrower than a sample.
    const uint64_t resolution = static_cast<uint64_t>(samples_per_column);
    const int n = pyramid_.channels();
    int inside = 0;
    for (int x = 0; x < columns; ++x) {
        const uint64_t begin = static_cast<uint64_t>(first + x * samples_per_column);
        // A column covers at least one sample. With first = 10 and 0.25 samples per column,
        // columns 0 to 3 all query [10, 11).
        const uint64_t end = std::max(static_cast<uint64_t>(first + (x + 1) * samples_per_column), begin + 1);
        // Columns only move to the right, so the first one beyond the index ends the loop; entries
        // of `out` from there on are not written.
        if (end > sample_count_) break;
        // Asks the pyramid directly: calling query() here would lock the mutex a second time,
        // which std::mutex does not allow.
        pyramid_.query(begin, end, resolution, sample_count_, out + static_cast<std::size_t>(x) * n);
        inside = x + 1;
    }
    return inside;
}

void RecordingIndex::reserve(uint64_t samples) {
    std::lock_guard<std::mutex> hold(lock_);
    pyramid_.reserve(samples);
    // One checkpoint per base bucket, and one more for a last bucket that is not full.
    checkpoints_.reserve(samples / Pyramid::base_size + 1);
}

std::optional<Checkpoint> RecordingIndex::checkpoint(uint64_t bucket) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (bucket >= checkpoints_.size()) return std::nullopt;
    return checkpoints_[bucket];
}

uint64_t RecordingIndex::base_buckets() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pyramid_.base_buckets();
}

std::vector<ChannelStats> RecordingIndex::base_stats(uint64_t first, uint64_t last) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Clamped before the emptiness test, so a range wholly beyond the index gives an empty vector
    // and base_bucket is asked only for a bucket that exists.
    last = std::min(last, pyramid_.base_buckets());
    if (first >= last) return {};
    const std::size_t n = static_cast<std::size_t>(pyramid_.channels());
    const ChannelStats* begin = pyramid_.base_bucket(first);
    return std::vector<ChannelStats>(begin, begin + (last - first) * n);
}

std::vector<Gap> RecordingIndex::gaps(uint64_t first, uint64_t last) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Gap> found;
    // Finds the first gap at or after `first`; a gap whose before_sample equals `last` is left
    // out.
    auto it = std::lower_bound(gaps_.begin(), gaps_.end(), first,
                               [](const Gap& gap, uint64_t sample) { return gap.before_sample < sample; });
    for (; it != gaps_.end() && it->before_sample < last; ++it)
        found.push_back(*it);
    return found;
}

bool RecordingIndex::has_times() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !blocks_.empty();
}

std::optional<BlockRecord> RecordingIndex::block_of(uint64_t sample) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (blocks_.empty()) return std::nullopt;
    // end_sample lies one past the block's last row, so the first block with a greater end holds
    // the sample: with ends 100 and 250, sample 99 is in the first block and sample 100 in the
    // second.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), sample,
                               [](uint64_t s, const BlockRecord& block) { return s < block.end_sample; });
    if (it == blocks_.end()) --it;
    return *it;
}

std::optional<double> RecordingIndex::sample_time(uint64_t sample) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (blocks_.empty()) return std::nullopt;
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), sample,
                               [](uint64_t s, const BlockRecord& block) { return s < block.end_sample; });
    if (it == blocks_.end()) --it; // rows after the last block line: its pace goes on
    const BlockRecord& block = *it;
    // At least 1, so that a block line with a count of 0 does not divide by zero.
    const double rows = static_cast<double>(std::max<int64_t>(block.count, 1));
    const double first_row = static_cast<double>(block.end_sample) - rows;
    // Rows are spread evenly from the start time. A block of 150 rows ending at sample 250, from
    // 2.0 s to 3.5 s, has its first row at 100, so sample 175 lies at 2.75 s. The last row, 249,
    // gets 3.49 s, one step before the end time.
    return block.start_time + (static_cast<double>(sample) - first_row) * (block.end_time - block.start_time) / rows;
}

std::size_t RecordingIndex::memory_bytes() const {
    // Counts capacities, not sizes, so room that was reserved but not filled is included.
    std::lock_guard<std::mutex> hold(lock_);
    return pyramid_.memory_bytes() + checkpoints_.capacity() * sizeof(Checkpoint) +
           blocks_.capacity() * sizeof(BlockRecord) + gaps_.capacity() * sizeof(Gap);
}

} // namespace viewer
