#include "viewer/export_hdf5.h"

#include "common/processors.h"
#include "viewer/chunk_compressor.h"

#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace viewer {

namespace {

constexpr hsize_t chunk_rows = 16384;
constexpr unsigned deflate_level = 1;     // the level the file names; the chunks come deflated already
constexpr std::size_t max_in_flight = 32; // chunks handed to the compressor and not yet written

// The innermost message of HDF5's error stack, for a failure text.
std::string hdf5_reason() {
    std::string reason;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t* entry, void* data) -> herr_t {
            auto* text = static_cast<std::string*>(data);
            if (entry->desc != nullptr) *text = entry->desc;
            return 0;
        },
        &reason);
    H5Eclear2(H5E_DEFAULT);
    // A failed write or open names the system's message inside a long
    // text of the file driver's ("..., errno = 28, error message = 'No
    // space left on device', buf = ..."): that message is the reason.
    const std::string marker = "error message = '";
    const std::size_t at = reason.find(marker);
    if (at != std::string::npos) {
        const std::size_t from = at + marker.size();
        const std::size_t end = reason.find('\'', from);
        if (end != std::string::npos && end > from) return reason.substr(from, end - from);
    }
    return reason.empty() ? "HDF5 error" : reason;
}

// An identifier closed with its own function when it goes.
class Handle {
public:
    Handle() = default;
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = other.id_;
            close_ = other.close_;
            other.id_ = -1;
        }
        return *this;
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }
    // Forgets the identifier without closing it.
    void release() { id_ = -1; }
    herr_t reset() {
        herr_t status = 0;
        if (id_ >= 0 && close_ != nullptr) status = close_(id_);
        id_ = -1;
        return status;
    }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

Handle utf8_string_type() {
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    return type;
}

bool set_attribute(hid_t object, const char* name, hid_t type, hsize_t count, const void* data, bool scalar) {
    Handle space(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr), H5Sclose);
    Handle attribute(H5Acreate2(object, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attribute.ok() && H5Awrite(attribute.get(), type, data) >= 0;
}

bool set_text(hid_t object, const char* name, const std::string& text) {
    const Handle type = utf8_string_type();
    const char* pointer = text.c_str();
    return set_attribute(object, name, type.get(), 1, &pointer, true);
}

bool set_texts(hid_t object, const char* name, const std::vector<std::string>& texts) {
    const Handle type = utf8_string_type();
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return set_attribute(object, name, type.get(), pointers.size(), pointers.data(), false);
}

template <typename T>
bool set_number(hid_t object, const char* name, hid_t type, T value) {
    return set_attribute(object, name, type, 1, &value, true);
}

// A dataset of rows that grows a chunk at a time, each chunk written as
// the ChunkCompressor made it: `columns` values a row (0: one value a row).
class ChunkedDataset {
public:
    bool create(hid_t group, const char* name, hid_t type, hsize_t columns) {
        columns_ = columns;
        rank_ = columns > 0 ? 2 : 1;
        const hsize_t start[2] = {0, columns};
        const hsize_t most[2] = {H5S_UNLIMITED, columns};
        const hsize_t chunk[2] = {chunk_rows, columns};
        Handle space(H5Screate_simple(rank_, start, most), H5Sclose);
        Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        // The filters a reader undoes; the chunks come filtered already.
        H5Pset_chunk(properties.get(), rank_, chunk);
        H5Pset_shuffle(properties.get());
        H5Pset_deflate(properties.get(), deflate_level);
        dataset_ =
            Handle(H5Dcreate2(group, name, type, space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT), H5Dclose);
        return dataset_.ok();
    }

    bool set_rows(hsize_t rows) {
        const hsize_t size[2] = {rows, columns_};
        return H5Dset_extent(dataset_.get(), size) >= 0;
    }

    bool write_chunk(uint64_t index, const std::vector<unsigned char>& bytes) {
        const hsize_t offset[2] = {index * chunk_rows, 0};
        return H5Dwrite_chunk(dataset_.get(), H5P_DEFAULT, 0, offset, bytes.size(), bytes.data()) >= 0;
    }

    herr_t close() { return dataset_.reset(); }

private:
    Handle dataset_;
    int rank_ = 1;
    hsize_t columns_ = 0;
};

// Workers for the compression: all processors the export may run on but
// the one that reads, at least one.
unsigned compression_workers() {
    const auto processors = static_cast<unsigned>(std::max(processors_to_run_on(), 2));
    return std::min(processors - 1, 8u);
}

struct GapRecord {
    uint64_t row;
    int64_t first_block;
    int64_t blocks;
    double seconds;
};

class Hdf5Sink : public ExportSink {
public:
    Hdf5Sink(Handle file, std::string name, int channels)
        : file_(std::move(file)), file_name_(std::move(name)), n_(channels), compressor_(compression_workers()) {}
    ~Hdf5Sink() override {
        stop_writer();
        close_stream_objects();
        close_file();
    }

    bool begin_stream(const ExportStream& stream, std::string& error) override {
        const std::string name = "stream_" + std::to_string(stream.number);
        group_ = Handle(H5Gcreate2(file_.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        name_ = name;
        bool ok = group_.ok() && samples_.create(group_.get(), "samples", H5T_NATIVE_INT16, static_cast<hsize_t>(n_)) &&
                  time_.create(group_.get(), "time", H5T_NATIVE_DOUBLE, 0) && describe(stream);
        gaps_.clear();
        buffered_ = 0;
        rows_ = 0;
        chunks_ = 0;
        new_buffers();
        if (!ok) {
            error = write_failure(hdf5_reason());
            return false;
        }
        start_writer();
        return true;
    }

    bool wants_clock_micros() const override { return false; }

    bool rows(const int16_t* samples, const double* times, const int64_t*, std::size_t count,
              std::string& error) override {
        // Whole chunks go to the file: each is compressed once.
        const std::size_t n = static_cast<std::size_t>(n_);
        while (count > 0) {
            const std::size_t take = std::min<std::size_t>(count, chunk_rows - buffered_);
            std::memcpy(sample_buffer_.data() + buffered_ * n * sizeof(int16_t), samples, take * n * sizeof(int16_t));
            std::memcpy(time_buffer_.data() + buffered_ * sizeof(double), times, take * sizeof(double));
            buffered_ += take;
            samples += take * n;
            times += take;
            count -= take;
            if (buffered_ == chunk_rows && !submit_buffered(error)) return false;
        }
        return true;
    }

    void gap(const ExportGap& gap) override { gaps_.push_back({gap.row, gap.first_block, gap.blocks, gap.seconds}); }

    bool end_stream(std::string& error) override {
        if (buffered_ > 0 && !submit_buffered(error)) return false;
        if (!stop_writer(error)) return false;
        bool ok = write_gaps();
        ok = samples_.close() >= 0 && ok;
        ok = time_.close() >= 0 && ok;
        ok = group_.reset() >= 0 && ok;
        if (!ok) error = write_failure(hdf5_reason());
        return ok;
    }

    bool finish(std::string& error) override {
        stop_writer(); // a pass that failed left its stream open
        close_stream_objects();
        if (!file_.ok()) return true;
        // HDF5 writes what it keeps of the file when it closes it. On a
        // full disk that fails, and a file whose flush failed cannot be
        // closed: its identifier is left broken (closing it again crashes).
        // So the file is flushed first; one that goes anyway (a failed or
        // cancelled export, or a flush that failed) is emptied, giving the
        // disk its space back. One whose flush failed is left to the
        // library, empty, its identifier never touched again.
        if (discarded_) {
            empty_file();
            close_file();
            return true;
        }
        if (H5Fflush(file_.get(), H5F_SCOPE_LOCAL) < 0) {
            error = "cannot write " + file_name_ + ": " + hdf5_reason();
            empty_file();
            file_.release();
            return false;
        }
        if (close_file()) return true;
        error = "cannot write " + file_name_ + ": " + hdf5_reason();
        return false;
    }
    void discard() override { discarded_ = true; }
    bool close_file() { return file_.reset() >= 0; }

private:
    // Gives the disk back the file's bytes (the file is removed after it
    // is closed); HDF5 then writes only its few bytes of structure.
    void empty_file() {
        void* handle = nullptr;
        if (H5Fget_vfd_handle(file_.get(), H5P_DEFAULT, &handle) < 0 || handle == nullptr) {
            H5Eclear2(H5E_DEFAULT);
            return;
        }
        [[maybe_unused]] const int truncated = ftruncate(*static_cast<int*>(handle), 0);
    }

    // "cannot write rec.h5 (stream_2): No space left on device"
    std::string write_failure(const std::string& reason) const {
        return "cannot write " + file_name_ + " (" + name_ + "): " + reason;
    }

    // The datasets and the group of a stream that failed on its way: HDF5
    // keeps a file open while objects in it are, and one left open past
    // the file's close is torn down at the program's exit, after the failed
    // file's state is gone (a crash in the library).
    void close_stream_objects() {
        samples_.close();
        time_.close();
        group_.reset();
    }

    // Buffers of whole chunks, taken back from the compressor once it used
    // them: what they hold is overwritten.
    void new_buffers() {
        sample_buffer_ = compressor_.buffer(chunk_rows * static_cast<std::size_t>(n_) * sizeof(int16_t));
        time_buffer_ = compressor_.buffer(chunk_rows * sizeof(double));
    }

    // The buffered rows as the next chunk of both datasets, to the compressor.
    bool submit_buffered(std::string& error) {
        // Zero beyond the last row: HDF5 keeps edge chunks whole.
        const std::size_t n = static_cast<std::size_t>(n_);
        std::fill(sample_buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_ * n * sizeof(int16_t)),
                  sample_buffer_.end(), 0);
        std::fill(time_buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_ * sizeof(double)), time_buffer_.end(),
                  0);
        rows_ += buffered_;
        compressor_.submit(0, chunks_, rows_, std::move(sample_buffer_), sizeof(int16_t));
        compressor_.submit(1, chunks_, rows_, std::move(time_buffer_), sizeof(double));
        ++chunks_;
        buffered_ = 0;
        new_buffers();
        compressor_.wait_for_room(max_in_flight);
        if (!write_failed_.load(std::memory_order_acquire)) return true;
        stop_writer(error);
        return false;
    }

    // The stream's chunks are written, as they come from the compressor, by
    // a thread of their own, so that the file's writes do not hold up the
    // reading. Between start_writer and stop_writer only that thread calls
    // HDF5; the exporting thread does before and after.
    void start_writer() {
        write_failed_.store(false, std::memory_order_relaxed);
        write_error_.clear();
        compressor_.open_batch();
        writer_ = std::thread([this] { write_chunks(); });
    }

    // Waits until every chunk handed over is written; false with the
    // writer's failure. Safe without a writer.
    bool stop_writer(std::string& error) {
        if (!writer_.joinable()) return true;
        compressor_.close_batch();
        writer_.join();
        if (write_error_.empty()) return true;
        error = write_error_;
        return false;
    }
    void stop_writer() {
        std::string ignored;
        stop_writer(ignored);
    }

    // The writer thread: every chunk of the stream in order, the datasets
    // grown to take it; after a failure the rest are only taken back.
    void write_chunks() {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are said by the exporting thread
        CompressedChunk chunk;
        while (compressor_.next(chunk)) {
            if (!write_error_.empty()) continue;
            ChunkedDataset& dataset = chunk.dataset == 0 ? samples_ : time_;
            if (!chunk.ok || !dataset.set_rows(chunk.rows) || !dataset.write_chunk(chunk.index, chunk.bytes)) {
                write_error_ = write_failure(chunk.ok ? hdf5_reason() : "it cannot be compressed");
                write_failed_.store(true, std::memory_order_release); // after the text
                continue;
            }
            compressor_.give_back(std::move(chunk.bytes));
        }
    }

    bool write_gaps() {
        Handle type(H5Tcreate(H5T_COMPOUND, sizeof(GapRecord)), H5Tclose);
        H5Tinsert(type.get(), "row", HOFFSET(GapRecord, row), H5T_NATIVE_UINT64);
        H5Tinsert(type.get(), "first_block", HOFFSET(GapRecord, first_block), H5T_NATIVE_INT64);
        H5Tinsert(type.get(), "blocks", HOFFSET(GapRecord, blocks), H5T_NATIVE_INT64);
        H5Tinsert(type.get(), "seconds", HOFFSET(GapRecord, seconds), H5T_NATIVE_DOUBLE);
        const hsize_t count = gaps_.size();
        Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose);
        Handle dataset(H5Dcreate2(group_.get(), "gaps", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       H5Dclose);
        return dataset.ok() &&
               (count == 0 || H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, gaps_.data()) >= 0);
    }

    bool describe(const ExportStream& stream) {
        const hid_t g = group_.get();
        const StreamDescription* record = stream.record;
        const char* reference = stream.time_base == TimeBase::clock        ? "seconds since 1970-01-01T00:00:00Z"
                                : stream.time_base == TimeBase::unit_start ? "seconds since the unit's start"
                                                                           : "row number";
        bool ok =
            set_attribute(g, "channels", H5T_NATIVE_INT32, stream.channels.size(), stream.channels.data(), false) &&
            set_texts(g, "names", stream.names) && set_texts(g, "units", stream.units) &&
            set_number<uint8_t>(g, "described", H5T_NATIVE_UINT8, record != nullptr ? 1 : 0) &&
            set_text(g, "time_reference", reference) &&
            set_number<double>(g, "interval_us", H5T_NATIVE_DOUBLE,
                               record != nullptr ? record->interval_granted_us : std::nan(""));
        if (ok && record != nullptr) {
            ok = set_number<uint8_t>(g, "simulated", H5T_NATIVE_UINT8, record->simulated ? 1 : 0) &&
                 set_number<double>(g, "interval_asked_us", H5T_NATIVE_DOUBLE, record->interval_asked_us) &&
                 set_text(g, "start_utc", iso_utc_text(record->unit_start_us)) &&
                 set_number<int64_t>(g, "start_us", H5T_NATIVE_INT64, record->unit_start_us) &&
                 set_text(g, "time_zone", record->time_zone) &&
                 set_number<int64_t>(g, "utc_offset_s", H5T_NATIVE_INT64, record->utc_offset_s) &&
                 set_number<int64_t>(g, "first_block", H5T_NATIVE_INT64, record->first_block) &&
                 set_number<int32_t>(g, "raw_data_mode", H5T_NATIVE_INT32, record->raw_data_mode) &&
                 set_text(g, "version", record->version);
        }
        return ok;
    }

    Handle file_;
    const std::string file_name_; // the file in failure texts
    bool discarded_ = false;      // the file is removed after the export
    const int n_;
    Handle group_;
    std::string name_;
    ChunkedDataset samples_;
    ChunkedDataset time_;
    std::vector<GapRecord> gaps_;
    std::vector<unsigned char> sample_buffer_;
    std::vector<unsigned char> time_buffer_;
    std::size_t buffered_ = 0; // rows in the buffers
    hsize_t rows_ = 0;         // rows handed to the compressor
    uint64_t chunks_ = 0;
    std::thread writer_;
    std::string write_error_;               // the writer's first failure: its own until joined
    std::atomic<bool> write_failed_{false}; // stored with release once write_error_ is set
    ChunkCompressor compressor_;            // last: it goes first, after the writer ended
};

} // namespace

std::unique_ptr<ExportSink> open_hdf5_export(const std::string& path, const std::string& name,
                                             const std::string& source, int channels, std::string& error) {
    // No teardown of the library at the program's exit: a file that failed
    // to flush stays open in it, and tearing that down crashes. Every file
    // the export wrote is closed before; the system frees the rest.
    static const bool no_teardown_at_exit = H5dont_atexit() >= 0;
    (void)no_teardown_at_exit;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are said by the caller
    Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
        error = "cannot create " + name + ": " + hdf5_reason();
        return nullptr;
    }
    if (!set_text(file.get(), "source", source)) {
        error = "cannot write " + name + ": " + hdf5_reason();
        return nullptr;
    }
    return std::make_unique<Hdf5Sink>(std::move(file), name, channels);
}

} // namespace viewer
