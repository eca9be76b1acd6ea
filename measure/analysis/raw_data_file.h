#pragma once
// The raw data file: one line per row of samples, each sample followed by a
// tab, and after the last row of a block the block line. The newline that
// ends a row is written at the start of the next row, so the first row after
// opening has none. Lines end with "\r\n" as in the files of the Windows
// program.
//
// Rows are formatted straight into one large buffer, which goes to the file
// when it is nearly full and at the end of every block: a thread of the
// file's own writes it while the rows go on into another one, and the end of
// a block waits until the block's rows have reached the system. The file
// reaches the disk (fdatasync) at least once a second. The first write error stops the
// measurement (run state 90, "MEASUREMENT STOPPED: Error ..."); afterwards
// this stream writes no more raw data, so the file holds everything up to the
// failure and nothing after a gap.

#include "common/file_error.h"
#include "common/stream_description.h"
#include "common/text_file.h"
#include "common/text_utils.h"
#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/stream_monitor.h"
#include "measure/analysis/stream_parts.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Bytes one row may take in the buffer (10 channels of 6 characters and a tab, plus "\r\n").
constexpr std::size_t raw_row_room = 1024;

// The text of every 16-bit sample with its tab ('-32768\t' is the longest,
// seven bytes), eight bytes an entry with the length in the last one, so a
// sample goes into a row with one eight-byte copy and no digit work. Made
// once per process (512 KiB); only the entries of the samples that occur are
// ever touched.
struct RawSampleText {
    char text[7];
    uint8_t length;
};
static_assert(sizeof(RawSampleText) == 8);
const RawSampleText* raw_sample_texts();

// What the block line tells of its block: its times, numbers and rows.
struct BlockLineFields {
    double start_time = 0.0;
    double end_time = 0.0;
    int32_t running_index = 0;
    int32_t serial = 0;
    int32_t count = 0;
};
BlockLineFields block_line_of(const RawBlock& block);

class RawDataFile {
public:
    RawDataFile(MessageLog& log, RunState& run_state);
    RawDataFile(const RawDataFile&) = delete;
    RawDataFile& operator=(const RawDataFile&) = delete;
    virtual ~RawDataFile(); // close_raw_data_file

    // Opens (appending, created when missing, others may read); false when
    // that failed: no raw data for this stream, and the measurement is
    // stopped with the reason (Start Stream checked that the file opens).
    bool open_raw_data_file(const std::string& file_name, double max_size);
    bool is_open() const { return file_ != nullptr; }

    // Starts a row: the newline that ended the previous row.
    void begin_raw_row();
    // The sample's decimal text and a tab, into the current row.
    // Writes eight bytes: the buffer keeps room for a row and more beyond
    // the text, and what follows a sample overwrites the rest.
    void add_raw_sample(int16_t sample) {
        const RawSampleText& entry = sample_texts_[static_cast<uint16_t>(sample)];
        std::memcpy(row_end_, &entry, sizeof entry);
        row_end_ += entry.length;
    }
    // add_raw_sample for the `count` samples of a row, with the write
    // position kept in a register (count <= max_stream_channels).
    void add_raw_samples(const int16_t* samples, int count) {
        char* end = row_end_;
        for (int j = 0; j < count; ++j) {
            const RawSampleText& entry = sample_texts_[static_cast<uint16_t>(samples[j])];
            std::memcpy(end, &entry, sizeof entry);
            end += entry.length;
        }
        row_end_ = end;
    }
    // Ends the current row; the next one begins with the newline.
    void write_raw_row();
    // The block line after the block's last row, the flush, the once-a-second
    // sync and the move aside when the file has grown beyond its limit.
    void end_raw_block(const RawBlock& block) { end_raw_block(block_line_of(block)); }
    // The same for a block that is no longer at hand (raw data mode 1 keeps
    // a copy of the block before for context).
    void end_raw_block(const BlockLineFields& block);
    // fdatasync when more than a second has passed since the last one (or
    // will have in `early_s`) and something was written since; called
    // between cycles.
    void sync_if_due(double early_s = 0.0);
    // Seconds until sync_if_due has something to do (0 when it has now); a
    // day when nothing waits for the disk.
    double seconds_until_sync() const;
    void close_raw_data_file(); // safe to call twice

    const std::string& file_name() const { return file_name_; }
    // Bytes handed to the file since open_raw_data_file, across moves aside.
    uint64_t bytes_written() const { return bytes_written_; }
    // Told of write errors from now on; null: nobody.
    void set_monitor(StreamMonitor* monitor) { monitor_ = monitor; }
    // Moves aside by time too, and hands each part over; null: by size only.
    void set_parts(StreamParts* parts) { parts_ = parts; }
    // The stream's description record, which follows every move aside (see
    // description_file.h); null: the file has no description.
    void set_description(const StreamDescription* description) { description_ = description; }

private:
    void write_out(); // buffer to the file
    void report_write_error(const FileError& error);
    bool open_file(); // stops the measurement when it fails

    MessageLog& log_;
    bool move_failure_reported_ = false; // a failed move aside was said
    RunState& run_state_;
    const RawSampleText* sample_texts_ = nullptr; // set by open_raw_data_file
    std::string file_name_;
    double max_size_ = 0.0;
    std::unique_ptr<TextFile> file_;
    std::vector<char> buffer_;     // the rows not yet handed to the file
    char* row_end_ = nullptr;      // where the next text goes
    bool newline_pending_ = false; // the next row begins with "\r\n"
    bool unsynced_ = false;
    int64_t last_sync_ = 0; // counter reading of the last sync
    uint64_t bytes_written_ = 0;
    StreamMonitor* monitor_ = nullptr;
    StreamParts* parts_ = nullptr;
    const StreamDescription* description_ = nullptr;
};
