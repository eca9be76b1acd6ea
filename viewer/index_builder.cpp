#include "viewer/index_builder.h"

#include "viewer/chunked_lines.h"
#include "viewer/line_walker.h"

#include <cmath>
#include <system_error>

namespace viewer {

namespace {

constexpr double same_time = 1.5e-6;    // block times are written with 6 decimals
constexpr uint64_t publish_every = 256; // base buckets handed to the index at once

// The state of one pass: the bucket being filled and what waits to be published.
class IndexPass {
public:
    IndexPass(const Recording& recording, RecordingIndex& index, const std::atomic<bool>& stop)
        : recording_(recording),
          index_(index),
          stop_(stop),
          n_(recording.channel_count()),
          bucket_(n_),
          pending_events_(n_),
          walker_(n_) {}

    void run() {
        std::string error;
        try {
            for (uint32_t p = 0; p < recording_.parts().size() && !stop_; ++p)
                read_part(p);
            if (bucket_samples_ > 0) close_bucket();
            publish();
        } catch (const std::system_error& failure) {
            error = "cannot read " + recording_.parts()[current_part_].path + ": " + failure.code().message();
            publish();
        }
        index_.finish(samples_, error);
    }

private:
    void read_part(uint32_t p) {
        current_part_ = p;
        const RecordingPart& part = recording_.parts()[p];
        const uint64_t before = recording_.bytes_before(p);
        walker_.begin_part(p, 0);
        if (bucket_samples_ == 0) next_checkpoint_ = Checkpoint{p, 0, 0};
        ChunkedLines lines(part.fd, 0, part.size);
        std::string_view text;
        uint64_t offset = 0;
        ExaminedLine line;
        uint64_t count = 0;
        while (lines.next(text, offset)) {
            if (walker_.take(text, line)) take(line, offset, lines.position());
            if (++count % 65536 == 0) {
                const uint64_t done = before + lines.position();
                index_.bytes_done.store(done, std::memory_order_relaxed);
                if (!reserved_ && samples_ > 0) {
                    // Room for the whole recording at the pace so far, so the
                    // index never moves while the window reads it.
                    const double per_byte = static_cast<double>(samples_) / static_cast<double>(done);
                    index_.reserve(
                        static_cast<uint64_t>(per_byte * 1.05 * static_cast<double>(recording_.total_bytes())));
                    reserved_ = true;
                }
                if (stop_) return;
            }
        }
        index_.bytes_done.store(before + part.size, std::memory_order_relaxed);
    }

    void take(const ExaminedLine& line, uint64_t offset, uint64_t position_after) {
        std::vector<ChannelStats>& target = line.is_sample ? bucket_ : pending_events_;
        for (int c = 0; c < n_; ++c) {
            ChannelStats& stats = target[c];
            const double v = line.values[c];
            if (v == overflow_value) stats.flags |= ChannelStats::has_overflow;
            if (v == underflow_value) stats.flags |= ChannelStats::has_underflow;
            if (line.compared) stats.max_jump = std::max(stats.max_jump, truncated_magnitude(line.differences[c]));
        }
        if (!line.is_sample) return;
        if (bucket_samples_ == 0) {
            checkpoints_.push_back(next_checkpoint_);
            for (int c = 0; c < n_; ++c) {
                bucket_[c].add_events(pending_events_[c]);
                pending_events_[c] = ChannelStats{};
            }
        }
        for (int c = 0; c < n_; ++c)
            bucket_[c].add_value(line.values[c]);
        ++samples_;
        BlockLine block;
        if (parse_block_line(line.text, block)) take_block(block, line.part, offset);
        if (++bucket_samples_ == Pyramid::base_size) {
            next_checkpoint_ = Checkpoint{line.part, line.line, position_after};
            close_bucket();
        }
    }

    void take_block(const BlockLine& block, uint32_t part, uint64_t offset) {
        BlockRecord record{samples_, block.start_time, block.end_time, block.running_index, block.count, part, offset};
        if (have_block_) {
            Gap gap;
            gap.before_sample = last_block_.end_sample;
            gap.seconds = block.start_time - last_block_.end_time;
            bool is_gap = true;
            if (block.running_index == 1) {
                gap.kind = GapKind::new_stream;
                gap.seconds = 0.0;
            } else if (block.running_index != last_block_.running_index + 1) {
                gap.kind = GapKind::blocks_missing;
                gap.blocks_missing = block.running_index - last_block_.running_index - 1;
            } else if (std::fabs(gap.seconds) > same_time) {
                gap.kind = GapKind::time_missing;
            } else {
                is_gap = false;
            }
            if (is_gap) gaps_.push_back(gap);
        }
        blocks_.push_back(record);
        last_block_ = record;
        have_block_ = true;
    }

    void close_bucket() {
        stats_.insert(stats_.end(), bucket_.begin(), bucket_.end());
        std::fill(bucket_.begin(), bucket_.end(), ChannelStats{});
        bucket_samples_ = 0;
        if (stats_.size() >= publish_every * static_cast<std::size_t>(n_)) publish();
    }

    void publish() {
        index_.append(stats_, checkpoints_, blocks_, gaps_, samples_ - bucket_samples_);
        stats_.clear();
        checkpoints_.clear();
        blocks_.clear();
        gaps_.clear();
    }

    const Recording& recording_;
    RecordingIndex& index_;
    const std::atomic<bool>& stop_;
    const int n_;
    std::vector<ChannelStats> bucket_;
    std::vector<ChannelStats> pending_events_; // of header lines, for the next sample
    LineWalker walker_;
    uint64_t bucket_samples_ = 0;
    uint64_t samples_ = 0;
    uint32_t current_part_ = 0;
    Checkpoint next_checkpoint_;
    BlockRecord last_block_;
    bool have_block_ = false;
    bool reserved_ = false;
    // Waiting to be published:
    std::vector<ChannelStats> stats_;
    std::vector<Checkpoint> checkpoints_;
    std::vector<BlockRecord> blocks_;
    std::vector<Gap> gaps_;
};

} // namespace

IndexBuilder::IndexBuilder(const Recording& recording)
    : recording_(recording), index_(std::make_shared<RecordingIndex>(recording.channel_count())) {}

IndexBuilder::~IndexBuilder() {
    stop();
}

void IndexBuilder::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

void IndexBuilder::run() {
    IndexPass(recording_, *index_, stop_requested_).run();
}

void IndexBuilder::stop() {
    stop_requested_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace viewer
