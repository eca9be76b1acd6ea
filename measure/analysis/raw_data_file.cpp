#include "measure/analysis/raw_data_file.h"

#include "common/cut_line.h"

#include "common/block_line.h"
#include "common/stopwatch.h"
#include "measure/analysis/description_file.h"
#include "measure/analysis/move_aside.h"
#include "measure/analysis/stream_file_opening.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Rows gather in this buffer, which goes to the file's writer thread whole
// (an empty one comes back).
constexpr std::size_t chunk_size = raw_write_behind_bytes;
// Room kept free at the buffer's end: one row and one block line.
constexpr std::size_t chunk_reserve = raw_row_room + 256;
constexpr double sync_period_s = 1.0;

double seconds_since(int64_t counter_reading) {
    return static_cast<double>(Stopwatch::read_counter() - counter_reading) / Stopwatch::counter_frequency();
}
} // namespace

const RawSampleText* raw_sample_texts() {
    static const std::unique_ptr<RawSampleText[]> texts = [] {
        auto made = std::make_unique<RawSampleText[]>(65536);
        for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
            RawSampleText& entry = made[static_cast<uint16_t>(v)];
            char text[8] = {};
            const int length = format_sample(text, static_cast<int16_t>(v));
            text[length] = '\t';
            std::memcpy(entry.text, text, sizeof entry.text);
            entry.length = static_cast<uint8_t>(length + 1);
        }
        return made;
    }();
    return texts.get();
}

BlockLineFields block_line_of(const RawBlock& block) {
    return {block.start_time(), block.end_time(), block.running_index(), block.serial(), block.count()};
}

RawDataFile::RawDataFile(MessageLog& log, RunState& run_state) : log_(log), run_state_(run_state) {}

RawDataFile::~RawDataFile() {
    close_raw_data_file();
}

bool RawDataFile::open_file() {
    try {
        file_ = open_stream_file(file_name_, chunk_size);
        last_sync_ = Stopwatch::read_counter();
        unsynced_ = false;
        return true;
    } catch (const FileError& error) {
        // The start made sure the file opened: failing now (at the thread's
        // start or after a move aside) is a loss like a write error.
        log_.log_message("MEASUREMENT STOPPED: " + file_open_failure_text("raw data", file_name_, error),
                         log_level::important, log_target::file_and_hand_over);
        run_state_.stop_by_program();
        return false;
    }
}

bool RawDataFile::open_raw_data_file(const std::string& file_name, double max_size) {
    close_raw_data_file();
    file_name_ = file_name;
    max_size_ = max_size;
    if (buffer_.size() != chunk_size) {
        buffer_.resize(chunk_size);
    }
    sample_texts_ = raw_sample_texts(); // made by the first stream with raw data
    row_end_ = buffer_.data();
    newline_pending_ = false; // the first row after opening has no leading newline
    move_failure_reported_ = false;
    if (!open_file()) {
        return false;
    }
    // ...unless the file ends inside a cut line: the new stream's first row
    // must not be glued to it. A cut between "\r" and "\n" needs only the "\n".
    const std::string_view ending = cut_line_ending(file_->descriptor());
    if (ending == "\n") {
        try {
            file_->write(ending.data(), ending.size());
            bytes_written_ += ending.size();
        } catch (const FileError& error) {
            report_write_error(error);
        }
    } else {
        newline_pending_ = !ending.empty();
    }
    return true;
}

void RawDataFile::begin_raw_row() {
    if (static_cast<std::size_t>(buffer_.data() + chunk_size - row_end_) < chunk_reserve) {
        write_out();
    }
    if (newline_pending_) {
        *row_end_++ = '\r';
        *row_end_++ = '\n';
    }
}

void RawDataFile::write_raw_row() {
    newline_pending_ = true;
}

void RawDataFile::end_raw_block(const BlockLineFields& block) {
    if (!file_) {
        return;
    }
    // The row before left at least chunk_reserve - raw_row_room bytes.
    const auto room = static_cast<std::size_t>(buffer_.data() + chunk_size - row_end_);
    const int used = format_block_line(row_end_, room, block.start_time, block.end_time, block.running_index,
                                       block.serial, static_cast<unsigned long>(block.count));
    if (used > 0) {
        row_end_ += std::min(static_cast<std::size_t>(used), room - 1);
    }
    write_out();
    if (!file_) {
        return;
    }
    try {
        file_->flush();
        if (seconds_since(last_sync_) >= sync_period_s) {
            file_->sync();
            last_sync_ = Stopwatch::read_counter();
            unsynced_ = false;
        }
        const std::time_t now = parts_ != nullptr ? parts_->now() : 0;
        const bool due_by_time = parts_ != nullptr && parts_->raw_rotation().due(now);
        if (static_cast<double>(file_->length()) > max_size_ || due_by_time) {
            // Everything so far is in the old file; the row buffer keeps its
            // newline, so the new file begins with an empty line.
            file_->close();
            file_.reset();
            // A failed move is said once: the old file grows on.
            std::string aside;
            const bool moved =
                move_aside_reported(file_name_, "raw data", log_, move_failure_reported_, &aside, now) == 0;
            if (moved && description_ != nullptr) {
                const std::string failure =
                    follow_move_aside(file_name_, aside, *description_, int64_t{block.running_index} + 1);
                if (!failure.empty()) {
                    log_.log_message(failure, log_level::important, log_target::file_and_hand_over);
                }
            }
            if (moved && parts_ != nullptr) {
                parts_->raw_rotation().restart(now);
                parts_->part_moved(file_name_, aside);
            }
            open_file();
        }
    } catch (const FileError& error) {
        report_write_error(error);
    }
}

void RawDataFile::write_out() {
    const std::size_t length = static_cast<std::size_t>(row_end_ - buffer_.data());
    if (file_ && length > 0) {
        try {
            file_->write_buffer(buffer_, length); // buffer_ may be another one now
            bytes_written_ += length;
            unsynced_ = true;
        } catch (const FileError& error) {
            report_write_error(error);
        }
    }
    row_end_ = buffer_.data();
}

double RawDataFile::seconds_until_sync() const {
    if (!file_ || !unsynced_) {
        return 86400.0;
    }
    return std::max(0.0, sync_period_s - seconds_since(last_sync_));
}

void RawDataFile::sync_if_due(double early_s) {
    if (!file_ || !unsynced_ || seconds_since(last_sync_) < sync_period_s - early_s) {
        return;
    }
    try {
        file_->sync();
        last_sync_ = Stopwatch::read_counter();
        unsynced_ = false;
    } catch (const FileError& error) {
        report_write_error(error);
    }
}

void RawDataFile::report_write_error(const FileError& error) {
    std::string text = "MEASUREMENT STOPPED: Error " + std::to_string(error.os_error) +
                       " when writing to raw data file " + file_name_ + ": " + os_error_text(error);
    log_.log_message(text, log_level::important, log_target::file_and_hand_over);
    if (monitor_ != nullptr) {
        monitor_->write_error(text);
    }
    run_state_.stop_by_program();
    // Nothing more goes to this file in this stream: it holds everything up
    // to the failure, and no later rows behind a gap.
    if (file_) {
        file_->abort();
        file_.reset();
    }
}

void RawDataFile::close_raw_data_file() {
    if (!file_) {
        return;
    }
    write_out();
    if (!file_) {
        return;
    }
    try {
        file_->sync();
        file_->close();
        file_.reset();
    } catch (const FileError& error) {
        report_write_error(error);
    }
}
