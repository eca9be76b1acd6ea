#pragma once
// ExportPass: one pass over a recording for an export, front to back: the
// samples of every row as 16-bit integers, each row's time, and the streams
// they belong to, handed to an ExportSink (HDF5, CSV) a block at a time.
//
// A stream begins where the running index begins again (at 1, or at or
// below the block before); a stream that continues into the next part of a
// rotation stays one stream. A row's time is its block's start plus its
// place in the block (the block's rows spread evenly up to its end), as the
// viewer shows it; rows after the last block line go on at its pace; a
// recording without block lines counts rows instead. Blocks missing by their
// running index are the stream's gaps.

#include "common/stream_description.h"
#include "viewer/recording.h"
#include "viewer/recording_description.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// How the times of a stream are counted.
enum class TimeBase {
    clock,      // seconds since 1970, UTC: the stream has a description
    unit_start, // seconds since the unit's start, from the block lines
    row_number, // no block lines: the row's number in the stream
};

struct ExportStream {
    int number = 0;                            // 1, 2, ... in the order of the recording
    const StreamDescription* record = nullptr; // null: not described
    TimeBase time_base = TimeBase::unit_start;
    std::vector<int> channels; // the unit's channels; column numbers from 0 without a record
    std::vector<std::string> names;
    std::vector<std::string> units; // "" without a record
};

struct ExportGap {
    uint64_t row = 0;        // the stream's first row after the gap
    int64_t first_block = 0; // running index of the first missing block
    int64_t blocks = 0;      // how many are missing
    double seconds = 0.0;    // time between the blocks around it (0 at a stream's start)
};

class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual bool begin_stream(const ExportStream& stream, std::string& error) = 0;
    // `count` rows of `channels` samples each, and their times (see TimeBase;
    // with a record, `time_us` holds the same as microseconds since 1970).
    // `time_us` is null for a sink that does not want it (wants_clock_micros).
    virtual bool rows(const int16_t* samples, const double* times, const int64_t* time_us, std::size_t count,
                      std::string& error) = 0;
    virtual bool wants_clock_micros() const { return true; }
    virtual void gap(const ExportGap& gap) = 0;
    virtual bool end_stream(std::string& error) = 0;
    // After the last stream: the file complete and closed.
    virtual bool finish(std::string& error) = 0;
    // Before finish when the export failed or was cancelled: the file will
    // be removed, so what it holds need not be kept.
    virtual void discard() {}
};

// One end of the exported span: a clock time (seconds since 1970, needs
// described streams), or seconds after the recording's first row (by the
// clock where described, else within each stream).
struct SpanBound {
    bool clock = false;
    double seconds = 0.0;
};

struct ExportSpan {
    std::optional<SpanBound> from; // rows at or after
    std::optional<SpanBound> to;   // rows before
    uint64_t first_sample = 0;     // the viewer's sample numbers, [first, last)
    uint64_t last_sample = std::numeric_limits<uint64_t>::max();
};

struct ExportCounts {
    uint64_t rows = 0;
    int streams = 0;
    int undescribed_streams = 0;
    bool row_number_times = false;
};

// The text is read and parsed on worker threads in chunks of about this
// many bytes, handed to the pass in file order.
constexpr uint64_t export_chunk_bytes = 2u << 20;

// Runs the pass into `sink`. `bytes_done` (optional) follows the reading;
// `cancel` (optional) ends it early with "cancelled". False and the reason
// in `error` on failure (a file that cannot be read, a value that is no
// 16-bit sample, the sink's own failure).
bool run_export_pass(const Recording& recording, const RecordingDescription& description, const ExportSpan& span,
                     ExportSink& sink, ExportCounts& counts, std::string& error,
                     std::atomic<uint64_t>* bytes_done = nullptr, const std::atomic<bool>* cancel = nullptr,
                     uint64_t chunk_bytes = export_chunk_bytes);

} // namespace viewer
