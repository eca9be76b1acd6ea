#include "viewer/export_pass.h"

#include "common/processors.h"
#include "viewer/chunked_lines.h"
#include "viewer/line_rules.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace viewer {

namespace {

// Rows held while their block line has not come (a block of Measure has at
// most 100000); more than this are passed on at the pace so far.
constexpr std::size_t held_rows_limit = 1 << 18;

// The text is read and parsed on worker threads, a chunk of bytes each;
// a chunk holds the lines that begin in it. The pass takes the chunks
// strictly in file order; at most `window_` of them are held at once.

struct ChunkPlace {
    uint32_t part = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
};

constexpr std::size_t no_line = static_cast<std::size_t>(-1);

// One examined line of a chunk.
struct ParsedLine {
    uint32_t line = 0;   // within the chunk, from 1
    int32_t block = -1;  // into ParsedChunk::blocks
    bool number = false; // begins with a number (ends a part's header)
    bool sample = true;  // every value a 16-bit sample
};

struct ParsedChunk {
    uint32_t lines = 0;
    std::vector<ParsedLine> examined;
    // Where a run of plain rows ends: the examined lines that hold a block
    // line or a value that is no sample, in order; and the first examined
    // line that begins with a number. The pass goes from one to the next
    // without looking at the rows between.
    std::vector<uint32_t> stops;
    std::size_t first_number = no_line;
    std::vector<int16_t> samples;                       // per examined line
    std::vector<std::pair<BlockLine, uint64_t>> blocks; // and the offset of their line
    std::vector<std::pair<std::size_t, double>> bad;    // first value that is no sample, by examined line
    std::exception_ptr failure;

    // Empty again, its room kept for the next chunk.
    void clear() {
        lines = 0;
        examined.clear();
        stops.clear();
        first_number = no_line;
        samples.clear();
        blocks.clear();
        bad.clear();
        failure = nullptr;
    }
};

void parse_chunk(const RecordingPart& part, const ChunkPlace& place, int n, ParsedChunk& out) {
    try {
        // From the byte before: the first line handed out is the end of the
        // line before the chunk (or a line feed), never one of its own.
        ChunkedLines lines(part, place.begin > 0 ? place.begin - 1 : 0, part.size);
        std::string_view text;
        uint64_t offset = 0;
        std::vector<double> values(static_cast<std::size_t>(n));
        while (lines.next(text, offset)) {
            if (offset < place.begin) continue;
            if (offset >= place.end) break;
            ++out.lines;
            if (!is_examined_line(text)) continue;
            ParsedLine line;
            line.line = out.lines;
            line.number = begins_with_number(text);
            read_columns_padded(text, n, values.data());
            for (int c = 0; c < n; ++c) {
                const double v = values[static_cast<std::size_t>(c)];
                if (!(v >= -32768.0 && v <= 32767.0) || v != std::trunc(v)) {
                    if (line.sample) out.bad.emplace_back(out.examined.size(), v);
                    line.sample = false;
                    out.samples.push_back(0);
                } else {
                    out.samples.push_back(static_cast<int16_t>(v));
                }
            }
            BlockLine block;
            if (parse_block_line(text, block)) {
                line.block = static_cast<int32_t>(out.blocks.size());
                out.blocks.emplace_back(block, offset);
            }
            if (line.block >= 0 || !line.sample) out.stops.push_back(static_cast<uint32_t>(out.examined.size()));
            if (line.number && out.first_number == no_line) out.first_number = out.examined.size();
            out.examined.push_back(line);
        }
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Parses the chunks on worker threads ahead of the pass.
class ChunkReader {
public:
    ChunkReader(const Recording& recording, int n, uint64_t chunk_bytes) : recording_(recording), n_(n) {
        chunk_bytes = std::max<uint64_t>(chunk_bytes, 1);
        for (uint32_t p = 0; p < recording.parts().size(); ++p) {
            const uint64_t size = recording.parts()[p].size;
            for (uint64_t begin = 0; begin < size; begin += chunk_bytes)
                places_.push_back({p, begin, std::min(size, begin + chunk_bytes)});
        }
        done_.resize(places_.size());
        const auto cores = static_cast<unsigned>(std::max(1, processors_to_run_on()));
        const auto threads = std::min<std::size_t>({cores, 8u, std::max<std::size_t>(places_.size(), 1)});
        window_ = threads + 2;
        for (std::size_t t = 0; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    ~ChunkReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    const std::vector<ChunkPlace>& places() const { return places_; }

    // A chunk the pass is done with, for the next to be parsed into: its room
    // is made once, not for every chunk.
    void give_back(std::unique_ptr<ParsedChunk> chunk) {
        chunk->clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(chunk));
    }

    // The chunk `k`, parsed; the one before it is released.
    std::unique_ptr<ParsedChunk> take(std::size_t k) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_[k] != nullptr; });
        std::unique_ptr<ParsedChunk> chunk = std::move(done_[k]);
        taken_ = k + 1;
        lock.unlock();
        wake_.notify_all();
        return chunk;
    }

private:
    void work() {
        for (;;) {
            std::size_t k = 0;
            std::unique_ptr<ParsedChunk> chunk;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || next_ >= places_.size() || next_ < taken_ + window_; });
                if (stop_ || next_ >= places_.size()) return;
                k = next_++;
                if (!spare_.empty()) {
                    chunk = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            if (chunk == nullptr) chunk = std::make_unique<ParsedChunk>();
            const ChunkPlace& place = places_[k];
            parse_chunk(recording_.parts()[place.part], place, n_, *chunk);
            {
                std::lock_guard lock(mutex_);
                done_[k] = std::move(chunk);
            }
            ready_.notify_all();
        }
    }

    const Recording& recording_;
    const int n_;
    std::vector<ChunkPlace> places_;
    std::size_t window_ = 1;
    std::mutex mutex_;              // guards done_, next_, taken_, spare_ and stop_
    std::condition_variable wake_;  // workers: room in the window, or stop
    std::condition_variable ready_; // the pass: a chunk is parsed
    std::vector<std::unique_ptr<ParsedChunk>> done_;
    std::size_t next_ = 0;  // the next chunk to parse
    std::size_t taken_ = 0; // chunks the pass has taken
    std::vector<std::unique_ptr<ParsedChunk>> spare_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

class Pass {
public:
    Pass(const Recording& recording, const RecordingDescription& description, const ExportSpan& span, ExportSink& sink,
         ExportCounts& counts, std::atomic<uint64_t>* bytes_done, const std::atomic<bool>* cancel, uint64_t chunk_bytes)
        : recording_(recording),
          description_(description),
          span_(span),
          sink_(sink),
          counts_(counts),
          bytes_done_(bytes_done),
          cancel_(cancel),
          chunk_bytes_(chunk_bytes),
          n_(recording.channel_count()) {}

    bool run(std::string& error) {
        ChunkReader reader(recording_, n_, chunk_bytes_);
        const std::vector<ChunkPlace>& places = reader.places();
        std::size_t k = 0;
        for (uint32_t p = 0; p < recording_.parts().size(); ++p) {
            part_ = p;
            line_ = 0;
            in_header_ = true;
            count_ = 0;
            for (; k < places.size() && places[k].part == p; ++k) {
                std::unique_ptr<ParsedChunk> chunk = reader.take(k);
                if (chunk->failure) {
                    try {
                        std::rethrow_exception(chunk->failure);
                    } catch (const std::system_error& failure) {
                        error = "cannot read " + recording_.parts()[p].path + ": " + failure.code().message();
                        return false;
                    }
                }
                if (!read_chunk(*chunk, places[k], error)) return false;
                line_ += chunk->lines;
                reader.give_back(std::move(chunk));
            }
            if (!end_part(p, error)) return false;
        }
        return end_stream(error);
    }

private:
    bool read_chunk(const ParsedChunk& chunk, const ChunkPlace& place, std::string& error) {
        const std::size_t lines = chunk.examined.size();
        std::size_t e = 0;
        if (in_header_) {
            // The header ends at the first line that begins with a number.
            if (chunk.first_number == no_line) return true;
            e = chunk.first_number;
            in_header_ = false;
        }
        auto stop = std::lower_bound(chunk.stops.begin(), chunk.stops.end(), e);
        while (e < lines) {
            const std::size_t end = stop != chunk.stops.end() ? *stop : lines;
            if (!take_rows(chunk, place, e, end, error)) return false;
            if (end == lines) break;
            const ParsedLine& line = chunk.examined[end];
            if (!line.sample) {
                report_no_sample(chunk, place, end, error);
                return false;
            }
            if (!take_rows(chunk, place, end, end + 1, error, true)) return false;
            const auto& [block, offset] = chunk.blocks[static_cast<std::size_t>(line.block)];
            if (!end_block(block, offset, error)) return false;
            e = end + 1;
            ++stop;
        }
        return true;
    }

    // The rows of the examined lines [from, to) of a chunk, none a block
    // line but the last when `block_line`: held, and passed on at the pace so
    // far whenever too many wait for their block line.
    bool take_rows(const ParsedChunk& chunk, const ChunkPlace& place, std::size_t from, std::size_t to,
                   std::string& error, bool block_line = false) {
        const std::size_t n = static_cast<std::size_t>(n_);
        while (from < to) {
            const std::size_t take = block_line ? to - from : std::min(to - from, held_rows_limit - held_);
            if (held_samples_.size() < (held_ + take) * n) held_samples_.resize((held_ + take) * n); // never shrinks
            std::copy(chunk.samples.data() + from * n, chunk.samples.data() + (from + take) * n,
                      held_samples_.data() + held_ * n);
            held_ += take;
            samples_ += take;
            from += take;
            if (!block_line && held_ == held_rows_limit && !pass_on_unblocked(error)) return false;
            // Progress and a cancel, every 65536 rows.
            const uint64_t before = count_;
            count_ += take;
            if (before / 65536 != count_ / 65536) {
                if (bytes_done_ != nullptr)
                    bytes_done_->store(recording_.bytes_before(place.part) + place.begin, std::memory_order_relaxed);
                if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
                    error = "cancelled";
                    return false;
                }
            }
        }
        return true;
    }

    void report_no_sample(const ParsedChunk& chunk, const ChunkPlace& place, std::size_t e, std::string& error) {
        double v = 0.0;
        for (const auto& [at, value] : chunk.bad)
            if (at == e) v = value;
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", v);
        error = "line " + std::to_string(line_ + chunk.examined[e].line) + " of " +
                recording_.parts()[place.part].path + " holds " + text +
                ", which is no 16-bit sample: only raw data files of Measure export";
    }

    bool end_part(uint32_t p, std::string& error) {
        // A block never spans parts: rows left without their block line
        // (a run that was killed) end here.
        if (held_ > 0 && !pass_on_unblocked(error)) return false;
        if (bytes_done_ != nullptr)
            bytes_done_->store(recording_.bytes_before(p) + recording_.parts()[p].size, std::memory_order_relaxed);
        return true;
    }

    bool end_block(const BlockLine& block, uint64_t offset, std::string& error) {
        const StreamDescription* record = description_.record_for(part_, offset);
        const bool new_stream = !open_ || !have_block_ || block.running_index == 1 ||
                                block.running_index <= last_.running_index ||
                                (record != nullptr && record != stream_.record && !record->continued);
        if (new_stream) {
            if (!end_stream(error)) return false;
            begin_stream(record, TimeBase::unit_start);
            const int64_t expected = record != nullptr ? record->first_block : 1;
            if (block.running_index > expected) {
                held_gaps_.push_back({0, expected, block.running_index - expected, 0.0});
            }
        } else if (block.running_index > last_.running_index + 1) {
            held_gaps_.push_back({0, last_.running_index + 1, block.running_index - last_.running_index - 1,
                                  block.start_time - last_.end_time});
        }
        const double pace =
            (block.end_time - block.start_time) / static_cast<double>(std::max<int64_t>(block.count, 1));
        times_.resize(held_);
        for (std::size_t k = 0; k < held_; ++k)
            times_[k] = block.start_time + static_cast<double>(k) * pace;
        last_ = block;
        have_block_ = true;
        rows_after_block_ = 0;
        return pass_on(error);
    }

    // Rows without a block line after them: at the pace of the stream's
    // last block, or counted when it has none.
    bool pass_on_unblocked(std::string& error) {
        if (!open_) begin_stream(nullptr, TimeBase::row_number);
        times_.resize(held_);
        if (have_block_) {
            const double pace =
                (last_.end_time - last_.start_time) / static_cast<double>(std::max<int64_t>(last_.count, 1));
            for (std::size_t k = 0; k < held_; ++k)
                times_[k] = last_.start_time + static_cast<double>(last_.count + rows_after_block_ + k) * pace;
            rows_after_block_ += held_;
        } else {
            for (std::size_t k = 0; k < held_; ++k)
                times_[k] = static_cast<double>(stream_rows_ + k);
        }
        return pass_on(error);
    }

    void begin_stream(const StreamDescription* record, TimeBase base) {
        open_ = true;
        begun_ = false;
        have_block_ = false;
        stream_rows_ = 0;
        rows_out_ = 0;
        held_gaps_.clear();
        stream_ = ExportStream{};
        stream_.number = counts_.streams + 1;
        stream_.record =
            record != nullptr && record->channels.size() == static_cast<std::size_t>(n_) ? record : nullptr;
        stream_.time_base = stream_.record != nullptr ? TimeBase::clock : base;
        for (int c = 0; c < n_; ++c) {
            if (stream_.record != nullptr) {
                const DescribedChannel& channel = stream_.record->channels[static_cast<std::size_t>(c)];
                stream_.channels.push_back(channel.channel);
                stream_.names.push_back(channel.name);
                stream_.units.push_back(channel.unit);
            } else {
                stream_.channels.push_back(c);
                stream_.names.push_back(recording_.channel_names()[static_cast<std::size_t>(c)]);
                stream_.units.emplace_back();
            }
        }
    }

    bool end_stream(std::string& error) {
        const bool ok = !begun_ || sink_.end_stream(error);
        open_ = false;
        begun_ = false;
        return ok;
    }

    // Whether a row of time `t` (in the stream's base) lies in the span.
    bool in_span(double t) {
        if (!span_.from && !span_.to) return true;
        const bool clock = stream_.time_base == TimeBase::clock;
        if (!have_first_ && clock) first_clock_ = t;
        have_first_ = true;
        auto position = [&](const SpanBound& bound, double& x) {
            if (bound.clock) {
                x = t;
                return clock;
            }
            x = clock && first_clock_ ? t - *first_clock_ : t;
            return true;
        };
        double x = 0.0;
        if (span_.from && (!position(*span_.from, x) || x < span_.from->seconds)) return false;
        if (span_.to && (!position(*span_.to, x) || x >= span_.to->seconds)) return false;
        return true;
    }

    // The held rows with their times in `times_`, as far as they lie in the span.
    bool pass_on(std::string& error) {
        const uint64_t first_sample = samples_ - held_;
        const bool clock = stream_.time_base == TimeBase::clock;
        const double start_s = clock ? static_cast<double>(stream_.record->unit_start_us) * 1e-6 : 0.0;
        if (!span_.from && !span_.to && first_sample >= span_.first_sample && first_sample + held_ <= span_.last_sample)
            return pass_on_all(clock, start_s, error);
        out_samples_.clear();
        out_times_.clear();
        out_time_us_.clear();
        for (std::size_t k = 0; k < held_; ++k) {
            const uint64_t sample = first_sample + k;
            const double t = clock ? start_s + times_[k] : times_[k];
            if (sample < span_.first_sample || sample >= span_.last_sample || !in_span(t)) {
                held_gaps_.clear(); // a gap counts only between rows of the span
                continue;
            }
            if (!begin_sink_stream(error)) return false;
            if (!held_gaps_.empty() && !flush_gaps(error)) return false;
            const int16_t* row = held_samples_.data() + k * static_cast<std::size_t>(n_);
            out_samples_.insert(out_samples_.end(), row, row + n_);
            out_times_.push_back(t);
            out_time_us_.push_back(clock ? stream_.record->unit_start_us + std::llround(times_[k] * 1e6) : 0);
            ++rows_out_;
        }
        stream_rows_ += held_;
        held_ = 0;
        return flush_rows(error);
    }

    // pass_on when every held row lies in the span: handed on as they are held.
    bool pass_on_all(bool clock, double start_s, std::string& error) {
        if (held_ == 0) return true;
        if (!begin_sink_stream(error)) return false;
        if (!held_gaps_.empty() && !flush_gaps(error)) return false;
        const double* times = times_.data();
        if (clock) {
            out_times_.resize(held_);
            for (std::size_t k = 0; k < held_; ++k)
                out_times_[k] = start_s + times_[k];
            times = out_times_.data();
        }
        const int64_t* time_us = nullptr;
        if (sink_.wants_clock_micros()) {
            out_time_us_.resize(held_);
            for (std::size_t k = 0; k < held_; ++k)
                out_time_us_[k] = clock ? stream_.record->unit_start_us + std::llround(times_[k] * 1e6) : 0;
            time_us = out_time_us_.data();
        }
        counts_.rows += held_;
        rows_out_ += held_;
        stream_rows_ += held_;
        const std::size_t count = held_;
        held_ = 0;
        const bool ok = sink_.rows(held_samples_.data(), times, time_us, count, error);
        out_times_.clear();
        out_time_us_.clear();
        return ok;
    }

    bool begin_sink_stream(std::string& error) {
        if (begun_) return true;
        if (!sink_.begin_stream(stream_, error)) return false;
        begun_ = true;
        ++counts_.streams;
        if (stream_.record == nullptr) ++counts_.undescribed_streams;
        if (stream_.time_base == TimeBase::row_number) counts_.row_number_times = true;
        return true;
    }

    bool flush_gaps(std::string& error) {
        if (!flush_rows(error)) return false;
        for (ExportGap& gap : held_gaps_) {
            gap.row = rows_out_;
            sink_.gap(gap);
        }
        held_gaps_.clear();
        return true;
    }

    bool flush_rows(std::string& error) {
        const std::size_t count = out_times_.size();
        if (count == 0) return true;
        counts_.rows += count;
        const bool ok = sink_.rows(out_samples_.data(), out_times_.data(), out_time_us_.data(), count, error);
        out_samples_.clear();
        out_times_.clear();
        out_time_us_.clear();
        return ok;
    }

    const Recording& recording_;
    const RecordingDescription& description_;
    const ExportSpan& span_;
    ExportSink& sink_;
    ExportCounts& counts_;
    std::atomic<uint64_t>* bytes_done_;
    const std::atomic<bool>* cancel_;
    const uint64_t chunk_bytes_;
    const int n_;
    uint32_t part_ = 0;
    int64_t line_ = 0; // lines of the part before the chunk being read
    bool in_header_ = true;
    uint64_t count_ = 0;
    uint64_t samples_ = 0; // the viewer's sample numbers: rows read so far

    // Rows waiting for their block line.
    std::vector<int16_t> held_samples_;
    std::size_t held_ = 0;
    std::vector<double> times_;

    // The stream being read.
    bool open_ = false;
    bool begun_ = false; // handed to the sink (a row of it lies in the span)
    ExportStream stream_;
    bool have_block_ = false;
    BlockLine last_;
    uint64_t rows_after_block_ = 0;
    uint64_t stream_rows_ = 0; // read, in the span or not
    uint64_t rows_out_ = 0;    // handed to the sink
    std::vector<ExportGap> held_gaps_;
    bool have_first_ = false;
    std::optional<double> first_clock_;

    std::vector<int16_t> out_samples_;
    std::vector<double> out_times_;
    std::vector<int64_t> out_time_us_;
};

} // namespace

bool run_export_pass(const Recording& recording, const RecordingDescription& description, const ExportSpan& span,
                     ExportSink& sink, ExportCounts& counts, std::string& error, std::atomic<uint64_t>* bytes_done,
                     const std::atomic<bool>* cancel, uint64_t chunk_bytes) {
    counts = ExportCounts{};
    return Pass(recording, description, span, sink, counts, bytes_done, cancel, chunk_bytes).run(error);
}

} // namespace viewer
