#pragma once
// Pyramid: min/max statistics of every channel over buckets of samples,
// 256 samples per bucket at the base and twice as many at each level above,
// so that any span of the recording is summed up from a few buckets. Grows
// at its end while the recording is indexed. All levels together hold
// about two 16-byte entries per channel and 256 samples: an eighth of a byte
// per sample and channel.

#include "viewer/channel_stats.h"

#include <cstdint>
#include <vector>

namespace viewer {

class Pyramid {
public:
    static constexpr int base_shift = 8;
    static constexpr uint64_t base_size = uint64_t{1} << base_shift;

    explicit Pyramid(int channels = 0) : channels_(channels) {}

    int channels() const { return channels_; }

    // Appends the statistics of the next base bucket (one entry per channel).
    // Every bucket but the last holds base_size samples.
    void append_base(const ChannelStats* bucket);
    // Takes the partial buckets at the top of each level up, after the last
    // base bucket.
    void finish();

    // Base buckets held, and samples covered by complete buckets of `level`.
    uint64_t base_buckets() const { return levels_.empty() ? 0 : levels_[0].size() / channels_; }
    uint64_t samples_covered(int level, uint64_t sample_count) const;

    // Merges into `out` (one entry per channel) the statistics of every
    // bucket that holds a sample of [first, last); `sample_count` samples are
    // indexed. Buckets are taken from the highest level whose buckets are no
    // larger than `resolution` samples. Samples beyond the buckets are left out.
    void query(uint64_t first, uint64_t last, uint64_t resolution, uint64_t sample_count, ChannelStats* out) const;

    const ChannelStats* base_bucket(uint64_t index) const { return &levels_[0][index * channels_]; }

    std::size_t memory_bytes() const;
    // Room for about `samples` samples at every level.
    void reserve(uint64_t samples);

private:
    void carry_up(std::size_t level);

    int channels_;
    bool finished_ = false;
    std::vector<std::vector<ChannelStats>> levels_;
};

} // namespace viewer
