#include "viewer/index_chunks.h"

#include "viewer/chunked_lines.h"
#include "viewer/line_walker.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace viewer {

namespace {

constexpr double same_time = 1.5e-6;       // block times are written with 6 decimals
constexpr std::size_t read_size = 1 << 18; // bytes a reader reads at once

// One chunk: [begin, end) of a part, whole lines.
struct Chunk {
    uint32_t part = 0;
    uint64_t begin = 0;
    uint64_t end = 0;

    // First pass.
    int64_t lines = 0;
    int64_t examined = 0;
    int64_t examined_before_number = 0; // examined lines before its first row of numbers
    bool has_number = false;
    uint64_t last_examined_begin = 0; // offset of its last examined line
    uint64_t last_examined_end = 0;   // offset right after it
    int64_t last_examined_line = 0;   // its line number within the chunk, from 1

    // Where it begins, from the chunks before it.
    int64_t line_before = 0; // lines of the part before it
    uint64_t first_sample = 0;
    uint64_t samples = 0;
    bool in_header = true;
    std::optional<uint64_t> previous_line; // offset of the examined line before it in the part

    // Second pass.
    std::vector<ChannelStats> buckets; // [first_sample >> base_shift ..], channels each
    std::vector<ChannelStats> carried; // header events with no row after them in the chunk
    std::vector<std::pair<uint64_t, Checkpoint>> checkpoints;
    std::vector<BlockRecord> blocks;
    std::string error;
    bool done = false;
};

// The offset right after the first line feed at or after `at` in [at, end), or end.
uint64_t next_line_start(const RecordingPart& part, uint64_t at, uint64_t end) {
    std::vector<char> buffer(1 << 16);
    while (at < end) {
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), end - at));
        const auto got = static_cast<ssize_t>(read_part_at(part, buffer.data(), want, at));
        if (got == 0) return end;
        const void* feed = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(got));
        if (feed != nullptr) return at + static_cast<uint64_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
        at += static_cast<uint64_t>(got);
    }
    return end;
}

// Chunks of about `chunk_bytes`, each moved on to the next line end. The
// line ends are looked for on `threads` threads: in a compressed part each
// look decompresses a frame, and one after the other they held up the start.
std::vector<Chunk> cut_chunks(const Recording& recording, uint64_t chunk_bytes, int threads) {
    struct Cut {
        uint32_t part = 0;
        uint64_t at = 0; // where the look begins, then the line start found
    };
    std::vector<Cut> cuts;
    for (uint32_t p = 0; p < recording.parts().size(); ++p) {
        const uint64_t size = recording.parts()[p].size;
        for (uint64_t at = chunk_bytes; at < size; at += chunk_bytes)
            cuts.push_back(Cut{p, at});
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock; // guards `failure`
    auto worker = [&] {
        for (std::size_t i = next++; i < cuts.size(); i = next++) {
            Cut& cut = cuts[i];
            const RecordingPart& part = recording.parts()[cut.part];
            try {
                cut.at = next_line_start(part, cut.at, part.size);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failure_lock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    const auto helpers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), cuts.size());
    for (std::size_t t = 1; t < helpers; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
    if (failure) std::rethrow_exception(failure);

    std::vector<Chunk> chunks;
    std::size_t c = 0;
    for (uint32_t p = 0; p < recording.parts().size(); ++p) {
        const uint64_t size = recording.parts()[p].size;
        uint64_t begin = 0;
        for (; c < cuts.size() && cuts[c].part == p; ++c) {
            // A line longer than a chunk leaves several looks at one end.
            if (cuts[c].at <= begin || cuts[c].at >= size) continue;
            Chunk chunk;
            chunk.part = p;
            chunk.begin = begin;
            chunk.end = cuts[c].at;
            chunks.push_back(std::move(chunk));
            begin = cuts[c].at;
        }
        if (begin < size) {
            Chunk chunk;
            chunk.part = p;
            chunk.begin = begin;
            chunk.end = size;
            chunks.push_back(std::move(chunk));
        }
    }
    return chunks;
}

// The first pass needs only where lines begin and their first two bytes:
// the chunk is read in pieces (with two bytes more, for a line that begins
// at a piece's end) and searched for line feeds.
void count_chunk(const Recording& recording, Chunk& chunk) {
    const RecordingPart& part = recording.parts()[chunk.part];
    std::vector<char> buffer(read_size + 2);
    uint64_t line_begin = chunk.begin; // of the line being counted
    auto take_line = [&](const char* first, uint64_t length, uint64_t next) {
        ++chunk.lines;
        const std::string_view start(first, static_cast<std::size_t>(std::min<uint64_t>(length, 2)));
        if (!is_examined_line(start)) return;
        ++chunk.examined;
        if (!chunk.has_number) {
            if (begins_with_number(start)) {
                chunk.has_number = true;
            } else {
                ++chunk.examined_before_number;
            }
        }
        chunk.last_examined_begin = line_begin;
        chunk.last_examined_end = next;
        chunk.last_examined_line = chunk.lines;
    };
    char start_bytes[2] = {0, 0}; // the first bytes of a line begun in an earlier piece
    for (uint64_t at = chunk.begin; at < chunk.end;) {
        const auto piece = static_cast<std::size_t>(std::min<uint64_t>(read_size, chunk.end - at));
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(piece + 2, chunk.end - at));
        std::size_t got = 0;
        while (got < want) {
            const std::size_t n = read_part_at(part, buffer.data() + got, want - got, at + got);
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break; // the file is shorter than it was
        const std::size_t scan = std::min(piece, got);
        const char* base = buffer.data();
        std::size_t from = 0;
        if (line_begin >= at) {
            start_bytes[0] = base[line_begin - at];
            start_bytes[1] = line_begin - at + 1 < got ? base[line_begin - at + 1] : '\n';
        }
        while (from < scan) {
            const void* feed = std::memchr(base + from, '\n', scan - from);
            if (feed == nullptr) break;
            const auto stop = static_cast<std::size_t>(static_cast<const char*>(feed) - base);
            const uint64_t next = at + stop + 1;
            take_line(start_bytes, next - 1 - line_begin, next);
            line_begin = next;
            from = stop + 1;
            start_bytes[0] = from < got ? base[from] : '\n';
            start_bytes[1] = from + 1 < got ? base[from + 1] : '\n';
        }
        at += scan;
        if (got < want && scan == got) {
            // Shorter than when the chunks were cut: what is there is the end.
            chunk.end = at;
            break;
        }
    }
    if (line_begin < chunk.end) take_line(start_bytes, chunk.end - line_begin, chunk.end); // no line feed at the end
}

// Where every chunk begins, from the counts of those before it.
void place_chunks(std::vector<Chunk>& chunks) {
    uint64_t samples = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Chunk& chunk = chunks[i];
        const bool part_start = i == 0 || chunks[i - 1].part != chunk.part;
        if (!part_start) {
            const Chunk& before = chunks[i - 1];
            chunk.line_before = before.line_before + before.lines;
            chunk.in_header = before.in_header && !before.has_number;
            chunk.previous_line =
                before.examined > 0 ? std::optional<uint64_t>(before.last_examined_begin) : before.previous_line;
        }
        chunk.first_sample = samples;
        if (!chunk.in_header) {
            chunk.samples = static_cast<uint64_t>(chunk.examined);
        } else if (chunk.has_number) {
            chunk.samples = static_cast<uint64_t>(chunk.examined - chunk.examined_before_number);
        }
        samples += chunk.samples;
    }
}

// The values of the examined line at `offset` of the part.
std::vector<double> line_values(const Recording& recording, uint32_t part, uint64_t offset, int channels) {
    const RecordingPart& file = recording.parts()[part];
    ChunkedLines lines(file, offset, file.size, 1 << 12);
    std::string_view text;
    uint64_t at = 0;
    std::vector<double> values(static_cast<std::size_t>(channels), 0.0);
    if (lines.next(text, at)) read_columns_padded(text, channels, values.data());
    return values;
}

void read_chunk(const Recording& recording, Chunk& chunk, const std::atomic<bool>& stop) {
    const int n = recording.channel_count();
    if (chunk.samples > 0) {
        const uint64_t first_bucket = chunk.first_sample >> Pyramid::base_shift;
        const uint64_t last_bucket = (chunk.first_sample + chunk.samples - 1) >> Pyramid::base_shift;
        chunk.buckets.assign(static_cast<std::size_t>(last_bucket - first_bucket + 1) * static_cast<std::size_t>(n),
                             ChannelStats{});
    }
    std::vector<ChannelStats> events(static_cast<std::size_t>(n));
    bool have_events = false;
    LineWalker walker(n);
    std::vector<double> previous;
    if (chunk.previous_line) previous = line_values(recording, chunk.part, *chunk.previous_line, n);
    walker.resume_part(chunk.part, chunk.line_before, chunk.in_header, previous.empty() ? nullptr : previous.data());
    ChunkedLines lines(recording.parts()[chunk.part], chunk.begin, chunk.end, read_size);
    std::string_view text;
    uint64_t offset = 0;
    ExaminedLine line;
    uint64_t sample = chunk.first_sample;
    const uint64_t first_bucket = chunk.first_sample >> Pyramid::base_shift;
    uint64_t count = 0;
    while (lines.next(text, offset)) {
        if ((++count & 0xFFFF) == 0 && stop) return;
        if (!walker.take(text, line)) continue;
        ChannelStats* target = events.data();
        if (line.is_sample) {
            target = &chunk.buckets[static_cast<std::size_t>((sample >> Pyramid::base_shift) - first_bucket) *
                                    static_cast<std::size_t>(n)];
        } else {
            have_events = true;
        }
        for (int c = 0; c < n; ++c) {
            ChannelStats& stats = target[c];
            const double v = line.values[c];
            if (v == overflow_value) stats.flags |= ChannelStats::has_overflow;
            if (v == underflow_value) stats.flags |= ChannelStats::has_underflow;
            if (line.compared) stats.max_jump = std::max(stats.max_jump, truncated_magnitude(line.differences[c]));
        }
        if (!line.is_sample) continue;
        if (have_events) {
            // Header lines count with the row that follows them.
            for (int c = 0; c < n; ++c) {
                target[c].add_events(events[static_cast<std::size_t>(c)]);
                events[static_cast<std::size_t>(c)] = ChannelStats{};
            }
            have_events = false;
        }
        for (int c = 0; c < n; ++c)
            target[c].add_value(line.values[c]);
        ++sample;
        BlockLine block;
        if (parse_block_line(line.text, block)) {
            chunk.blocks.push_back(BlockRecord{sample, block.start_time, block.end_time, block.running_index,
                                               block.count, chunk.part, offset});
        }
        // The next bucket begins right after this line.
        if ((sample & (Pyramid::base_size - 1)) == 0 && sample < chunk.first_sample + chunk.samples) {
            chunk.checkpoints.emplace_back(sample >> Pyramid::base_shift,
                                           Checkpoint{chunk.part, line.line, lines.position()});
        }
    }
    if (have_events) chunk.carried = std::move(events);
}

// Joins the chunks in order into the index: the bucket cut by a border, the
// checkpoints of buckets that begin at a border, the gaps between blocks.
class ChunkJoin {
public:
    ChunkJoin(const Recording& recording, RecordingIndex& index)
        : recording_(recording), index_(index), n_(static_cast<std::size_t>(recording.channel_count())) {}

    void take(Chunk& chunk) {
        if (chunk.samples > 0) {
            const uint64_t first_bucket = chunk.first_sample >> Pyramid::base_shift;
            if (!carried_.empty()) {
                // Header lines of chunks before it count with its first row.
                for (std::size_t c = 0; c < n_; ++c)
                    chunk.buckets[c].add_events(carried_[c]);
                carried_.clear();
            }
            std::size_t b = 0;
            if (!open_.empty() && open_bucket_ == first_bucket) {
                for (std::size_t c = 0; c < n_; ++c)
                    open_[c].merge(chunk.buckets[c]);
                b = 1;
                if (chunk.buckets.size() > n_) close_open(); // complete: the chunk goes on past it
            } else if (!open_.empty()) {
                close_open();
            }
            if ((chunk.first_sample & (Pyramid::base_size - 1)) == 0) {
                checkpoints_.push_back(border_checkpoint(chunk));
            }
            const std::size_t buckets = chunk.buckets.size() / n_;
            for (; b + 1 < buckets; ++b)
                append_bucket(&chunk.buckets[b * n_]);
            if (b + 1 == buckets) {
                if (!open_.empty()) close_open();
                open_.assign(chunk.buckets.begin() + static_cast<std::ptrdiff_t>(b * n_), chunk.buckets.end());
                open_bucket_ = first_bucket + b;
            }
            for (const auto& entry : chunk.checkpoints)
                checkpoints_.push_back(entry.second);
            samples_ = chunk.first_sample + chunk.samples;
            last_sample_part_ = chunk.part;
            last_sample_line_ = chunk.line_before + chunk.last_examined_line;
            last_sample_end_ = chunk.last_examined_end;
            if ((samples_ & (Pyramid::base_size - 1)) == 0) close_open();
        } else if (!chunk.carried.empty()) {
            if (carried_.empty()) carried_.assign(n_, ChannelStats{});
            for (std::size_t c = 0; c < n_; ++c)
                carried_[c].add_events(chunk.carried[c]);
        }
        for (const BlockRecord& block : chunk.blocks)
            take_block(block);
        index_.append(stats_, checkpoints_, blocks_, gaps_, open_.empty() ? samples_ : samples_ - open_samples());
        stats_.clear();
        checkpoints_.clear();
        blocks_.clear();
        gaps_.clear();
        index_.bytes_done.store(recording_.bytes_before(chunk.part) + chunk.end, std::memory_order_relaxed);
    }

    void finish(const std::string& error) {
        if (!open_.empty()) close_open();
        index_.append(stats_, checkpoints_, blocks_, gaps_, samples_);
        index_.finish(samples_, error);
    }

private:
    uint64_t open_samples() const { return samples_ - (open_bucket_ << Pyramid::base_shift); }

    void append_bucket(const ChannelStats* bucket) { stats_.insert(stats_.end(), bucket, bucket + n_); }

    void close_open() {
        append_bucket(open_.data());
        open_.clear();
    }

    // The checkpoint of a bucket whose first row is a chunk's first: right
    // after the row before, when that lies in the same part; else the start
    // of this part.
    Checkpoint border_checkpoint(const Chunk& chunk) const {
        if (samples_ > 0 && last_sample_part_ == chunk.part) {
            return Checkpoint{chunk.part, last_sample_line_, last_sample_end_};
        }
        return Checkpoint{chunk.part, 0, 0};
    }

    void take_block(const BlockRecord& record) {
        if (have_block_) {
            Gap gap;
            gap.before_sample = last_block_.end_sample;
            gap.seconds = record.start_time - last_block_.end_time;
            bool is_gap = true;
            if (record.running_index == 1) {
                gap.kind = GapKind::new_stream;
                gap.seconds = 0.0;
            } else if (record.running_index != last_block_.running_index + 1) {
                gap.kind = GapKind::blocks_missing;
                gap.blocks_missing = record.running_index - last_block_.running_index - 1;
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

    const Recording& recording_;
    RecordingIndex& index_;
    const std::size_t n_;
    std::vector<ChannelStats> open_; // the last bucket, while rows may still come to it
    uint64_t open_bucket_ = 0;
    std::vector<ChannelStats> carried_;
    uint64_t samples_ = 0;
    uint32_t last_sample_part_ = 0;
    int64_t last_sample_line_ = 0;
    uint64_t last_sample_end_ = 0;
    BlockRecord last_block_;
    bool have_block_ = false;
    // Waiting to be handed to the index:
    std::vector<ChannelStats> stats_;
    std::vector<Checkpoint> checkpoints_;
    std::vector<BlockRecord> blocks_;
    std::vector<Gap> gaps_;
};

// Runs `work` on every chunk, claimed in order by `threads` threads
// (the caller's among them when there is one thread).
void for_each_chunk(std::vector<Chunk>& chunks, int threads, const std::function<void(Chunk&)>& work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < chunks.size(); i = next++)
            work(chunks[i]);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
}

std::string read_error(const Recording& recording, uint32_t part, const std::system_error& failure) {
    return "cannot read " + recording.parts()[part].path + ": " + failure.code().message();
}

} // namespace

void build_index(const Recording& recording, RecordingIndex& index, const std::atomic<bool>& stop,
                 const IndexOptions& options) {
    int threads = options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, 8);
    ChunkJoin join(recording, index);
    std::vector<Chunk> chunks;
    try {
        chunks = cut_chunks(recording, std::max<uint64_t>(options.chunk_bytes, 1), threads);
    } catch (const std::system_error& failure) {
        join.finish(read_error(recording, 0, failure));
        return;
    }
    threads = std::min<int>(threads, static_cast<int>(std::max<std::size_t>(chunks.size(), 1)));

    // First pass: the counts of every chunk.
    for_each_chunk(chunks, threads, [&](Chunk& chunk) {
        if (stop) return;
        try {
            count_chunk(recording, chunk);
        } catch (const std::system_error& failure) {
            chunk.error = read_error(recording, chunk.part, failure);
        }
    });
    if (stop) {
        join.finish({});
        return;
    }
    for (const Chunk& chunk : chunks) {
        if (!chunk.error.empty()) {
            join.finish(chunk.error);
            return;
        }
    }
    place_chunks(chunks);
    if (!chunks.empty()) index.reserve(chunks.back().first_sample + chunks.back().samples);

    // Second pass: the values, joined in order as the chunks are done.
    std::mutex lock; // guards `done` of every chunk
    std::condition_variable chunk_done;
    std::thread readers([&] {
        for_each_chunk(chunks, threads, [&](Chunk& chunk) {
            if (!stop) {
                try {
                    read_chunk(recording, chunk, stop);
                } catch (const std::system_error& failure) {
                    chunk.error = read_error(recording, chunk.part, failure);
                }
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                chunk.done = true;
            }
            chunk_done.notify_all();
        });
    });
    std::string error;
    for (Chunk& chunk : chunks) {
        {
            std::unique_lock<std::mutex> hold(lock);
            chunk_done.wait(hold, [&] { return chunk.done; });
        }
        if (stop) break;
        if (!chunk.error.empty()) {
            error = chunk.error;
            break;
        }
        join.take(chunk);
        chunk = Chunk{}; // its results are in the index now
    }
    readers.join();
    join.finish(error);
}

} // namespace viewer
