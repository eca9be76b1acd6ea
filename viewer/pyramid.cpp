/*
 * Keeps min/max statistics per channel in levels, each entry above summing up two entries of the
 * level below. `append_base` adds one bucket at the bottom and `carry_up` passes completed pairs
 * upwards, so the levels are usable while they grow. `finish` closes the odd ends once, after
 * which no bucket may be appended. `query` picks one level by the wanted resolution and merges its
 * buckets.
 */
#include "viewer/pyramid.h"

#include "common/contract.h"

namespace viewer {

void Pyramid::append_base(const ChannelStats* bucket) {
    MEASURE_CHECK(channels_ > 0 && !finished_, "buckets go into a pyramid that is laid out and not finished");
    if (levels_.empty()) levels_.emplace_back();
    levels_[0].insert(levels_[0].end(), bucket, bucket + channels_);
    carry_up(0);
}

// When `level` has just completed a pair, its sum goes one level up.
void Pyramid::carry_up(std::size_t level) {
    const std::size_t n = static_cast<std::size_t>(channels_);
    while (levels_[level].size() % (2 * n) == 0) {
        if (levels_.size() == level + 1) levels_.emplace_back();
        const ChannelStats* pair = levels_[level].data() + levels_[level].size() - 2 * n;
        for (std::size_t c = 0; c < n; ++c) {
            ChannelStats sum = pair[c];
            sum.merge(pair[n + c]);
            levels_[level + 1].push_back(sum);
        }
        ++level;
    }
}

void Pyramid::finish() {
    if (finished_ || levels_.empty()) {
        finished_ = true;
        return;
    }
    const std::size_t n = static_cast<std::size_t>(channels_);
    for (std::size_t level = 0; levels_[level].size() > n; ++level) {
        if (levels_.size() == level + 1) levels_.emplace_back();
        const std::size_t buckets = levels_[level].size() / n;
        // The top entry above: the last pair, or the last entry alone.
        if (levels_[level + 1].size() / n < (buckets + 1) / 2) {
            // With 5 base buckets, level 1 holds 2 sums and needs 3: `begin` is 4 and bucket 4
            // goes up alone. Nothing here calls `carry_up`, so pairs completed this way are merged
            // by the next round.
            const std::size_t begin = (buckets - 1) / 2 * 2;
            const ChannelStats* below = levels_[level].data() + begin * n;
            for (std::size_t c = 0; c < n; ++c) {
                ChannelStats sum = below[c];
                if (begin + 1 < buckets) sum.merge(below[n + c]);
                levels_[level + 1].push_back(sum);
            }
        }
    }
    finished_ = true;
}

uint64_t Pyramid::samples_covered(int level, uint64_t sample_count) const {
    if (static_cast<std::size_t>(level) >= levels_.size()) return 0;
    // The last bucket may be partial, hence the cap at `sample_count`.
    const uint64_t covered = (levels_[level].size() / channels_) << (base_shift + level);
    return std::min(covered, sample_count);
}

void Pyramid::query(uint64_t first, uint64_t last, uint64_t resolution, uint64_t sample_count,
                    ChannelStats* out) const {
    if (levels_.empty() || first >= last) return;
    int level = 0;
    while (static_cast<std::size_t>(level + 1) < levels_.size() && (base_size << (level + 1)) <= resolution)
        ++level;
    // A level that does not yet reach `last` while indexing: go down to one that does.
    while (level > 0 && samples_covered(level, sample_count) < std::min(last, sample_count))
        --level;
    const int shift = base_shift + level;
    const std::vector<ChannelStats>& buckets = levels_[level];
    const uint64_t held = buckets.size() / channels_;
    // Whole buckets are merged: samples [300, 1000) at resolution 600 use level 1 (512 samples)
    // and buckets 0 and 1, so samples 0 to 1023 count. `out` is added to, not reset.
    const uint64_t begin = first >> shift;
    const uint64_t end = std::min(((last - 1) >> shift) + 1, held);
    for (uint64_t b = begin; b < end; ++b) {
        const ChannelStats* bucket = &buckets[b * channels_];
        for (int c = 0; c < channels_; ++c)
            out[c].merge(bucket[c]);
    }
}

void Pyramid::reserve(uint64_t samples) {
    // For 1000 samples this is 4, then 2, then 1 bucket. The levels exist but stay empty, which
    // `query` sees as covering nothing.
    uint64_t buckets = samples / base_size + 1;
    for (std::size_t level = 0; buckets > 0; ++level, buckets /= 2) {
        if (levels_.size() <= level) levels_.emplace_back();
        levels_[level].reserve(buckets * static_cast<std::size_t>(channels_));
        if (buckets == 1) break;
    }
}

std::size_t Pyramid::memory_bytes() const {
    std::size_t bytes = 0;
    for (const auto& level : levels_)
        bytes += level.capacity() * sizeof(ChannelStats);
    return bytes;
}

} // namespace viewer
