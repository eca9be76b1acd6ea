/*
 * Rows of a stream are reduced to the low and high of each series per time bucket, and the buckets
 * pass through a ring from one feeding thread to one reading thread. begin_stream() decides the
 * series, take_sources() points them at the channels' state, and each block then runs from
 * begin_block() to end_block(). Untouched stream samples are scanned in bulk from the block, while
 * other values and moving averages are read through those pointers. When the ring is full nothing
 * waits: the open bucket stays open and takes in more rows. Single rows can be passed on as well,
 * through samples_.
 */
#include "measure/analysis/plot_feed.h"

#include <algorithm>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The infinities are the neutral starts of min and max. A series that got no value in a bucket is
// therefore left with its low above its high.
constexpr float float_infinity = std::numeric_limits<float>::infinity();
constexpr double double_infinity = std::numeric_limits<double>::infinity();
constexpr int16_t overflow_sample = 32767;
constexpr int16_t underflow_sample = -32767;

// What the padding of the source lists reads: NaN, which never enters a bucket.
const float no_value = std::numeric_limits<float>::quiet_NaN();
// Made once, on first use, and then only read, so every padding slot can share it.
const MovingAverage& no_average() {
    static const MovingAverage full_of_nan = [] {
        MovingAverage average;
        average.set_size(1);
        average.add(std::numeric_limits<double>::quiet_NaN());
        return average;
    }();
    return full_of_nan;
}

bool has_action(const ChannelEntry& entry) {
    return entry.action != channel_action::intake_only;
}

PlotSeries series_of(const ChannelEntry& entry, int channel, PlotSeriesKind kind, int stream_position) {
    PlotSeries series;
    // The configuration's default for an entry without NAME or UNIT.
    const std::string unnamed = ChannelEntry{}.name;
    const std::string no_unit = ChannelEntry{}.unit;
    // An entry without a name of its own is shown by its index, such as "channel 3". The default
    // unit becomes empty, so that label() leaves out the brackets.
    series.name = entry.name.empty() || entry.name == unnamed ? "channel " + std::to_string(channel) : entry.name;
    series.unit = entry.unit == no_unit ? std::string() : entry.unit;
    series.channel = channel;
    series.kind = kind;
    series.stream_position = stream_position;
    return series;
}

} // namespace

// A moving average named "T" with unit "K" reads "T MAV [K]".
std::string PlotSeries::label() const {
    std::string text = name;
    if (kind == PlotSeriesKind::mav) text += " MAV";
    if (!unit.empty()) text += " [" + unit + "]";
    return text;
}

PlotFeed::PlotFeed(double bucket_seconds)
    : bucket_seconds_(bucket_seconds), ring_(std::make_unique<PlotBucket[]>(capacity)) {
    // Row times are divided by this length to find their bucket, so zero must be ruled out.
    MEASURE_CHECK(bucket_seconds > 0.0, "a plot bucket lasts a while");
    layout_.bucket_seconds = bucket_seconds;
    clear_open();
}

// Layout, sources and accumulators are replaced here without a lock, so neither the feeding nor
// the reading thread may be at work during the call.
void PlotFeed::begin_stream(const Configuration& config, const BlockQueue& queue, double row_seconds) {
    PlotLayout layout;
    // The number changes with every stream, which lets set_wanted() recognise a choice made for an
    // earlier layout.
    layout.stream = layout_.stream + 1;
    layout.bucket_seconds = bucket_seconds_;
    layout.row_seconds = row_seconds;
    layout.start_wall_seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    layout.stream_channels = std::clamp(queue.channels, 0, max_stream_channels);
    const auto& entries = config.channels;
    const auto entry_count = static_cast<int>(entries.size());

    // Values first (stream channels in stream order, then computed
    // channels), then the moving averages of those with an action.
    std::vector<int> channels;  // entry index per candidate
    // -1 marks a computed channel that has no sample of its own in the stream's rows.
    std::vector<int> positions; // stream position per candidate
    for (int j = 0; j < layout.stream_channels; ++j) {
        const int channel = queue.channel_list[static_cast<std::size_t>(j)];
        // A channel without an entry is skipped, but j still counts it, so a position remains the
        // index of the sample within a row.
        if (channel >= 0 && channel < entry_count) {
            channels.push_back(channel);
            positions.push_back(j);
        }
    }
    for (int c = 0; c < entry_count; ++c) {
        // A computed channel that also occurs in the stream's list was added above and must not
        // appear twice.
        if (entries[static_cast<std::size_t>(c)].is_computed() &&
            std::find(channels.begin(), channels.end(), c) == channels.end()) {
            channels.push_back(c);
            positions.push_back(-1);
        }
    }
    std::vector<PlotSeries> wanted;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        wanted.push_back(series_of(entries[static_cast<std::size_t>(channels[k])], channels[k], PlotSeriesKind::value,
                                   positions[k]));
    }
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const ChannelEntry& entry = entries[static_cast<std::size_t>(channels[k])];
        if (has_action(entry) && entry.mav_size > 0) {
            wanted.push_back(series_of(entry, channels[k], PlotSeriesKind::mav, positions[k]));
        }
    }
    // Each series needs a bit in the 64-bit masks. The cut falls at the end of the list, so moving
    // averages are dropped before values.
    const auto kept = std::min<std::size_t>(wanted.size(), max_plot_series);
    layout.left_out = static_cast<int>(wanted.size() - kept);
    wanted.resize(kept);
    layout.series = std::move(wanted);

    raw_count_ = 0;
    uint64_t shown = 0;
    for (std::size_t s = 0; s < layout.series.size(); ++s) {
        PlotSeries& series = layout.series[s];
        const ChannelEntry& entry = entries[static_cast<std::size_t>(series.channel)];
        // The evaluation leaves a stream channel's sample as its value
        // unless it is computed or has terms to apply.
        const bool raw = series.stream_position >= 0 && !entry.is_computed() && !entry.applies_terms();
        // Only values of stream channels are fed at first; computed channels off the stream and
        // all moving averages wait until set_wanted() asks for them.
        series.shown = series.kind == PlotSeriesKind::value && series.stream_position >= 0;
        // Bit s stands for layout.series[s] in every mask of this class.
        if (series.shown) shown |= uint64_t{1} << s;
        // -1 makes take_sources() leave both pointers null, and that is how a raw series is
        // recognised later. The moving average of the same channel keeps its index, since it is
        // read from the channel's state.
        series_channels_[s] = raw && series.kind == PlotSeriesKind::value ? -1 : series.channel;
        if (series.kind == PlotSeriesKind::value && raw) {
            raw_series_[static_cast<std::size_t>(raw_count_)] = static_cast<int>(s);
            raw_positions_[static_cast<std::size_t>(raw_count_++)] = series.stream_position;
        }
    }
    stream_channels_.fill(-1);
    for (int j = 0; j < layout.stream_channels; ++j) {
        const int channel = queue.channel_list[static_cast<std::size_t>(j)];
        if (channel >= 0 && channel < entry_count) stream_channels_[static_cast<std::size_t>(j)] = channel;
    }
    wanted_.store(shown, std::memory_order_relaxed);
    layout_ = std::move(layout);
    // The sources are the stream's, taken at the analysis thread's start.
    series_values_.fill(nullptr);
    // Until take_sources() runs, nothing may be read through pointers into the former stream's
    // state.
    series_mavs_.fill(nullptr);
    stream_entries_.fill(nullptr);
    value_count_ = 0;
    mav_count_ = 0;
    fed_ = shown;
    // The entries' counters start again at 0 with the stream.
    overflows_at_start_.fill(0);
    underflows_at_start_.fill(0);
    clear_open();
    boundary_row_ = 0;
    // 4096 samples on 4 channels make 1024 rows; a queue without channels gives 0 instead of
    // dividing by zero.
    const int rows_per_block = queue.channels > 0 ? queue.samples_per_block / queue.channels : 0;
    samples_.reset(layout_.stream, samples_asked_ ? static_cast<int>(layout_.series.size()) : 0, rows_per_block);
    sampling_ = false;
    // The next stream may be fed and read by other threads, so both roles are given up.
    producer_.release();
    consumer_.release();
}

// The pointers taken here lead into state.channels, so that vector must neither be resized nor go
// away while the stream is fed.
void PlotFeed::take_sources(const StreamState& state) {
    const auto entry_count = static_cast<int>(state.channels.size());
    for (std::size_t s = 0; s < layout_.series.size(); ++s) {
        const int channel = series_channels_[s];
        series_values_[s] = nullptr;
        series_mavs_[s] = nullptr;
        if (channel < 0 || channel >= entry_count) continue; // a raw sample
        const ChannelRun& run = state.channels[static_cast<std::size_t>(channel)];
        if (layout_.series[s].kind == PlotSeriesKind::value) {
            series_values_[s] = &run.value;
        } else {
            series_mavs_[s] = &run.mav;
        }
    }
    stream_entries_.fill(nullptr);
    for (int j = 0; j < layout_.stream_channels; ++j) {
        const int channel = stream_channels_[static_cast<std::size_t>(j)];
        if (channel >= 0 && channel < entry_count) {
            stream_entries_[static_cast<std::size_t>(j)] = &state.channels[static_cast<std::size_t>(channel)];
        }
    }
    // begin_stream() set the mask while there were no sources yet; only now can the lists be
    // filled from it.
    feed_wanted(fed_);
}

// This only leaves a note: the feeding thread picks it up when it starts its next bucket. A mask
// for another stream is dropped, because its bits would name other series. Relaxed order is
// enough, as no other data travels with the mask.
void PlotFeed::set_wanted(uint32_t stream, uint64_t series) {
    if (stream == layout_.stream) wanted_.store(series, std::memory_order_relaxed);
}

// The lists of what is read per row: the wanted series that are not raw
// samples, padded to whole groups of four values and two sums with
// sources that read NaN.
void PlotFeed::feed_wanted(uint64_t wanted) {
    // The accumulators are indexed by place in these lists, not by series. Changing the lists
    // while a bucket has rows would credit one series with another's lows and highs.
    value_count_ = 0;
    mav_count_ = 0;
    for (std::size_t s = 0; s < layout_.series.size(); ++s) {
        if ((wanted & (uint64_t{1} << s)) == 0) continue;
        if (series_values_[s] != nullptr) {
            value_series_[static_cast<std::size_t>(value_count_)] = static_cast<int>(s);
            values_[static_cast<std::size_t>(value_count_++)] = series_values_[s];
        } else if (series_mavs_[s] != nullptr) {
            mav_series_[static_cast<std::size_t>(mav_count_)] = static_cast<int>(s);
            mav_sources_[static_cast<std::size_t>(mav_count_++)] = series_mavs_[s];
        }
    }
    // With 5 values, slots 5 to 7 are padded while value_count_ stays 5, so the padding is never
    // copied into a bucket.
    for (int i = value_count_; i % 4 != 0; ++i)
        values_[static_cast<std::size_t>(i)] = &no_value;
    for (int m = mav_count_; m % 2 != 0; ++m)
        mav_sources_[static_cast<std::size_t>(m)] = &no_average();
    fed_ = wanted;
}

void PlotFeed::feed_wanted_from(uint64_t wanted, int row) {
    feed_wanted(wanted);
    // A series no longer fed reads NaN from here on (one newly fed was filled already).
    if (sampling_) fill_unfed_rows(row);
}

void PlotFeed::begin_block(const RawBlock& block) {
    MEASURE_CHECK(producer_.is_mine(), "one thread of a stream feeds the plot");
    block_rows_ = block.count();
    block_start_ = block.start_time();
    // 1000 rows over half a second give 0.0005 seconds per row; an empty block divides by 1.
    row_step_ = (block.end_time() - block.start_time()) / (block_rows_ > 0 ? block_rows_ : 1);
    // The samples are borrowed, not copied: the block must stay in place until end_block() has
    // scanned them.
    block_samples_ = block.samples();
    block_channels_ = block.channels();
    // Rows are read 16 samples wide (take_raw_rows).
    MEASURE_CHECK(block_rows_ == 0 || block.buffer_capacity() >= (block_rows_ - 1) * block_channels_ + 16,
                  "a block has room to read its last row 16 samples wide");
    first_row_ = 0;
    boundary_row_ = 0; // row 0 finds its bucket
    // begin_rows() may decline, and then the rows of this block go into the buckets only.
    sampling_ = block_rows_ > 0 && samples_.begin_rows(block_rows_);
    if (sampling_) {
        for (int k = 0; k < block_rows_; ++k)
            samples_.time_of(k) = row_time(k);
        // Done up front, because sample_row() writes only the series that are fed.
        fill_unfed_rows(0);
    }
}

void PlotFeed::end_block() {
    MEASURE_CHECK(producer_.is_mine(), "one thread of a stream feeds the plot");
    // The open bucket is closed at every block end, since its raw rows can only be scanned while
    // the block is at hand. With buckets of 0.1 s and a block ending at 0.25 s, bucket 2 is handed
    // over there, and the next block opens another bucket with index 2. If the ring is full, the
    // bucket stays open with these rows already included.
    if (open_has_rows_ && block_rows_ > 0) hand_over(block_rows_ - 1);
    boundary_row_ = 0;
    if (sampling_) {
        // The raw columns must be filled in before publish() passes the rows on.
        sample_raw_rows();
        samples_.publish(block_rows_);
        sampling_ = false;
    }
}

// Rows `from` to the block's end of the series neither fed nor raw read NaN.
void PlotFeed::fill_unfed_rows(int from) {
    uint64_t unfed = 0;
    for (std::size_t s = 0; s < layout_.series.size(); ++s) {
        const bool raw = series_values_[s] == nullptr && series_mavs_[s] == nullptr;
        if (!raw && (fed_ & (uint64_t{1} << s)) == 0) unfed |= uint64_t{1} << s;
    }
    if (unfed == 0) return;
    for (int k = from; k < block_rows_; ++k) {
        float* out = samples_.values_of(k);
        // Each round takes the lowest set bit and then clears it: 1010 in binary gives series 1,
        // then series 3.
        for (uint64_t bits = unfed; bits != 0; bits &= bits - 1)
            out[__builtin_ctzll(bits)] = no_value;
    }
}

// The values read from their entries in this row (the raw samples follow at the block's end).
void PlotFeed::sample_row(int row) {
    float* out = samples_.values_of(row);
    for (int i = 0; i < value_count_; ++i)
        out[value_series_[static_cast<std::size_t>(i)]] = *values_[static_cast<std::size_t>(i)];
    for (int m = 0; m < mav_count_; ++m) {
        const MovingAverage& mav = *mav_sources_[static_cast<std::size_t>(m)];
        // Stays NaN when the average holds nothing, so the row shows a gap rather than an old
        // value.
        double average = std::numeric_limits<double>::quiet_NaN();
        if (mav.is_full()) {
            average = mav.sum() / mav.capacity();
        } else if (mav.count() > 0) {
            average = mav.average();
        }
        out[mav_series_[static_cast<std::size_t>(m)]] = static_cast<float>(average);
    }
}

void PlotFeed::sample_raw_rows() {
    if (block_samples_ == nullptr) return;
    for (int k = 0; k < block_rows_; ++k) {
        float* out = samples_.values_of(k);
        // The factor is widened before multiplying, so the offset is not limited to int. Row 3 of
        // 4 channels starts at sample 12.
        const int16_t* row = block_samples_ + static_cast<std::ptrdiff_t>(k) * block_channels_;
        for (int r = 0; r < raw_count_; ++r)
            out[raw_series_[static_cast<std::size_t>(r)]] = row[raw_positions_[static_cast<std::size_t>(r)]];
    }
}

bool PlotFeed::hand_over_waiting() {
    MEASURE_CHECK(producer_.is_mine(), "one thread of a stream feeds the plot");
    // Nothing is left over when the ring had room at the block's end. Otherwise this tries again,
    // and false means the ring is still full.
    if (!open_has_rows_) return true;
    return hand_over(block_rows_ - 1); // no rows of the block are left to add
}

// While an average is filling, its divisor changes from row to row, so the averages themselves are
// compared. For a full one the divisor is fixed, which is why hand_over() can work from the lowest
// and highest sum and divide once.
void PlotFeed::take_filling_mav(int m) {
    const auto k = static_cast<std::size_t>(m);
    const MovingAverage& mav = *mav_sources_[k];
    if (mav.count() == 0) return; // emptied: no average in this row
    const double average = mav.average();
    average_low_[k] = std::min(average_low_[k], average);
    average_high_[k] = std::max(average_high_[k], average);
}

void PlotFeed::clear_open() {
    open_.low.fill(float_infinity);
    open_.high.fill(-float_infinity);
    open_.overflows.fill(0);
    open_.underflows.fill(0);
    // Stream, index and times keep their old values; start_bucket() sets them before they are used
    // again.
    open_.rows = 0;
    value_low_.fill(float_infinity);
    value_high_.fill(-float_infinity);
    sum_low_.fill(double_infinity);
    sum_high_.fill(-double_infinity);
    average_low_.fill(double_infinity);
    average_high_.fill(-double_infinity);
    open_has_rows_ = false;
}

void PlotFeed::start_bucket(int row, double time) {
    // The choice is read only here, so all rows of a bucket are fed from the same series.
    const uint64_t wanted = wanted_.load(std::memory_order_relaxed);
    if (wanted != fed_) feed_wanted_from(wanted, row); // the accumulators are empty here
    open_.stream = layout_.stream;
    // With buckets of 0.5 s, a row at 1.75 s falls into bucket 3, which covers 1.5 up to 2.0.
    open_.index = static_cast<int64_t>(std::floor(time / bucket_seconds_));
    open_.first_time = time;
    open_.last_time = time;
    open_has_rows_ = true;
    first_row_ = row;
}

void PlotFeed::cross_boundary(int row) {
    const double time = row_time(row);
    const auto index = static_cast<int64_t>(std::floor(time / bucket_seconds_));
    if (!open_has_rows_) {
        start_bucket(row, time);
    } else if (index != open_.index) {
        // The rows before this one end the open bucket; while the reader is
        // a ring behind, they stay in it and it grows.
        if (hand_over(row - 1)) start_bucket(row, time);
    }
    // The first row whose time reaches the next bucket (rounding may make
    // it a row early; that row then only looks again).
    int next = block_rows_;
    // Without a positive row step no later boundary can be worked out, and the rest of the block
    // stays in this bucket.
    if (row_step_ > 0.0) {
        const double next_start = static_cast<double>(index + 1) * bucket_seconds_;
        // Row k counts as k + 1 steps after the block's start. With start 0, steps of 0.25 s and
        // buckets of 1 s, bucket 1 begins at 1 / 0.25 - 1 = row 3.
        const double rows_ahead = std::ceil((next_start - block_start_) / row_step_ - 1.0);
        // Compared as double before the cast, because a distant boundary might not fit an int.
        if (rows_ahead < static_cast<double>(block_rows_)) next = static_cast<int>(rows_ahead);
    }
    // At least one row further on, so that a rounded result cannot point back at this row.
    boundary_row_ = std::max(next, row + 1);
}

// The rows of the block from `from` to `to`, for the values that are raw
// samples. Each row is read as 16 samples at once (the block's buffer has
// room behind its last row): four vector operations per row.
void PlotFeed::take_raw_rows(int from, int to) {
    if (raw_count_ == 0 || from > to || block_samples_ == nullptr) return;
    constexpr int lanes = 16;
    static_assert(max_stream_channels <= lanes);
    alignas(16) std::array<int16_t, lanes> low;
    alignas(16) std::array<int16_t, lanes> high;
    const int16_t* row = block_samples_ + static_cast<std::ptrdiff_t>(from) * block_channels_;
#if defined(__SSE2__)
    // The lows start at the largest sample and the highs at the smallest, so the first row
    // replaces both.
    __m128i low_a = _mm_set1_epi16(std::numeric_limits<int16_t>::max());
    __m128i low_b = low_a;
    __m128i high_a = _mm_set1_epi16(std::numeric_limits<int16_t>::min());
    __m128i high_b = high_a;
    for (int r = from; r <= to; ++r, row += block_channels_) {
        // The load takes 16 samples whatever the number of channels. With 4 channels the last of
        // 100 rows starts at sample 396 and the two loads reach 411. Lanes past the row's own
        // channels pick up whatever follows, and they are not used below.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8));
        low_a = _mm_min_epi16(low_a, a);
        low_b = _mm_min_epi16(low_b, b);
        high_a = _mm_max_epi16(high_a, a);
        high_b = _mm_max_epi16(high_b, b);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(low.data()), low_a);
    _mm_store_si128(reinterpret_cast<__m128i*>(low.data() + 8), low_b);
    _mm_store_si128(reinterpret_cast<__m128i*>(high.data()), high_a);
    _mm_store_si128(reinterpret_cast<__m128i*>(high.data() + 8), high_b);
#else
    low.fill(std::numeric_limits<int16_t>::max());
    high.fill(std::numeric_limits<int16_t>::min());
    for (int r = from; r <= to; ++r, row += block_channels_) {
        for (int j = 0; j < block_channels_; ++j) {
            low[static_cast<std::size_t>(j)] = std::min(low[static_cast<std::size_t>(j)], row[j]);
            high[static_cast<std::size_t>(j)] = std::max(high[static_cast<std::size_t>(j)], row[j]);
        }
    }
#endif
    // Merged rather than assigned, because a bucket that found the ring full may already hold rows
    // of an earlier block.
    for (int k = 0; k < raw_count_; ++k) {
        const auto s = static_cast<std::size_t>(raw_series_[static_cast<std::size_t>(k)]);
        const auto j = static_cast<std::size_t>(raw_positions_[static_cast<std::size_t>(k)]);
        open_.low[s] = std::min(open_.low[s], static_cast<float>(low[j]));
        open_.high[s] = std::max(open_.high[s], static_cast<float>(high[j]));
    }
}

bool PlotFeed::hand_over(int last_row) {
    take_raw_rows(first_row_, last_row);
    // A bucket left open by the previous block can end before row 0 of this one. last_row is then
    // -1: no rows are added, but the bucket still goes out.
    if (last_row >= first_row_) {
        open_.rows += last_row - first_row_ + 1;
        open_.last_time = row_time(last_row);
    }
    // Moved on even if the ring turns out to be full, so that a second try does not count the same
    // rows twice.
    first_row_ = last_row + 1;
    const uint64_t written = written_.load(std::memory_order_relaxed);
    // Both counters only grow, so their difference is the number of buckets not yet read. The
    // acquire pairs with the release in pop(): the reader has finished copying a slot before it is
    // written again.
    if (written - taken_.load(std::memory_order_acquire) >= capacity) {
        widened_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    PlotBucket& bucket = ring_[written % capacity];
    bucket.stream = open_.stream;
    bucket.index = open_.index;
    bucket.first_time = open_.first_time;
    bucket.last_time = open_.last_time;
    bucket.rows = open_.rows;
    // Only the layout's series are copied; entries beyond them may still hold an earlier bucket's
    // figures.
    const auto series = layout_.series.size();
    std::copy_n(open_.low.begin(), series, bucket.low.begin());
    std::copy_n(open_.high.begin(), series, bucket.high.begin());
    // Values and averages replace the copied defaults of their series. A series that is neither
    // raw nor fed keeps its low above its high.
    for (int i = 0; i < value_count_; ++i) {
        const auto s = static_cast<std::size_t>(value_series_[static_cast<std::size_t>(i)]);
        bucket.low[s] = value_low_[static_cast<std::size_t>(i)];
        bucket.high[s] = value_high_[static_cast<std::size_t>(i)];
    }
    for (int m = 0; m < mav_count_; ++m) {
        const auto k = static_cast<std::size_t>(m);
        // With capacity 4, sums from 8 to 12 give 2 to 3; an average of 1.5 seen while filling
        // lowers the low to 1.5. Whichever of the two was not seen is still infinite and loses the
        // comparison.
        const double count = mav_sources_[k]->capacity();
        const auto s = static_cast<std::size_t>(mav_series_[k]);
        bucket.low[s] = static_cast<float>(std::min(sum_low_[k] / count, average_low_[k]));
        bucket.high[s] = static_cast<float>(std::max(sum_high_[k] / count, average_high_[k]));
    }
    // Over- and underflows since the last bucket. The counters already hold
    // the row after this bucket (taken before the plot saw it), so that
    // row's own over- or underflow goes to the next bucket.
    const int next_row = last_row + 1;
    // At the end of a block there is no row ahead, and the counters are taken as they are.
    const bool row_ahead = next_row < block_rows_;
    for (int j = 0; j < layout_.stream_channels; ++j) {
        const auto position = static_cast<std::size_t>(j);
        const ChannelRun* entry = stream_entries_[position];
        if (entry == nullptr) continue;
        int32_t overflows = entry->overflow_count;
        int32_t underflows = entry->underflow_count;
        if (row_ahead && j < block_channels_) {
            const int16_t sample = block_samples_[static_cast<std::ptrdiff_t>(next_row) * block_channels_ + j];
            if (sample == overflow_sample) --overflows;
            if (sample == underflow_sample) --underflows;
        }
        // With 3 at the last bucket, 5 now and an overflow in the row ahead, this bucket gets 5 -
        // 1 - 3 = 1. The start becomes 4, so the row ahead counts in the next bucket.
        bucket.overflows[position] = overflows - overflows_at_start_[position];
        bucket.underflows[position] = underflows - underflows_at_start_[position];
        overflows_at_start_[position] = overflows;
        underflows_at_start_[position] = underflows;
    }
    // The release makes the filled slot visible to pop(), so it must come after every write to the
    // bucket.
    written_.store(written + 1, std::memory_order_release);
    clear_open();
    return true;
}

// Never waits: false means that no bucket is ready.
bool PlotFeed::pop(PlotBucket& bucket) {
    MEASURE_CHECK(consumer_.is_mine(), "one thread of a stream reads the plot's buckets");
    const uint64_t taken = taken_.load(std::memory_order_relaxed);
    if (taken == written_.load(std::memory_order_acquire)) {
        return false;
    }
    bucket = ring_[taken % capacity];
    // Stored only after the copy, since from here on the feeding thread may overwrite the slot.
    taken_.store(taken + 1, std::memory_order_release);
    return true;
}
