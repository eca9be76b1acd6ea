/*
 * Turns the rows of an export into CSV text and writes it through one stdio file. Rows gather in a
 * memory buffer that goes out when it is large, at the end of a stream and at the finish. Each
 * stream sets its time base and channel count before its rows come, as these decide how a row is
 * laid out. A failed write puts the reason in the caller's error text and returns false.
 */
#include "viewer/export_csv.h"

#include "common/stream_description.h"
#include "common/text_utils.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace viewer {

namespace {

constexpr std::size_t flush_at = 1 << 20;

class CsvSink : public ExportSink {
public:
    CsvSink(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    ~CsvSink() override {
        // Closes a file that finish() did not get to close; text still buffered is dropped.
        if (file_ != nullptr) std::fclose(file_);
    }

    bool begin_stream(const ExportStream& stream, std::string& error) override {
        base_ = stream.time_base;
        channels_ = stream.names.size();
        // Later streams change only the time base and the channel count; their names and units go
        // unwritten.
        if (header_written_) return true;
        header_written_ = true;
        text_ = "time";
        for (std::size_t c = 0; c < stream.names.size(); ++c) {
            // Units run parallel to names, so there must be one for each name, empty or not.
            const std::string& unit = stream.units[c];
            text_ += ',';
            text_ += csv_field(unit.empty() ? stream.names[c] : stream.names[c] + " [" + unit + "]");
        }
        text_ += '\n';
        return write_out(error);
    }

    // `value` with `decimals` in the C convention, whatever the locale.
    void append_number(char (&field)[64], double value, int decimals) {
        // A value whose text does not fit the 64 characters leaves the time field empty.
        const auto written = std::to_chars(field, field + sizeof field, value, std::chars_format::fixed, decimals);
        text_.append(field, written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - field) : 0);
    }

    // Samples lie row after row, one per channel; time_us is read only with the clock base.
    bool rows(const int16_t* samples, const double* times, const int64_t* time_us, std::size_t count,
              std::string& error) override {
        char field[64];
        for (std::size_t r = 0; r < count; ++r) {
            switch (base_) {
            case TimeBase::clock:
                append_clock_time(time_us[r]);
                break;
            case TimeBase::unit_start:
                append_number(field, times[r], 6);
                break;
            case TimeBase::row_number:
                append_number(field, times[r], 0);
                break;
            }
            for (std::size_t c = 0; c < channels_; ++c) {
                field[0] = ',';
                text_.append(field, static_cast<std::size_t>(1 + format_sample(field + 1, *samples++)));
            }
            text_ += '\n';
            // Checked after a whole row, so the buffer can pass the limit by up to one row.
            if (text_.size() >= flush_at && !write_out(error)) return false;
        }
        return true;
    }

    void gap(const ExportGap&) override {}
    bool end_stream(std::string& error) override { return write_out(error); }

    bool finish(std::string& error) override {
        if (!write_out(error)) return false;
        const bool written = std::ferror(file_) == 0;
        // Closing writes out what stdio still holds, so a full disk may show only here.
        const int closed = std::fclose(file_);
        // Cleared even when the close failed: the pointer is invalid either way, and the
        // destructor must not close it again.
        file_ = nullptr;
        if (written && closed == 0) return true;
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }

private:
    // The date and time of a second change rarely: made once per second.
    void append_clock_time(int64_t us) {
        int64_t second = 0, rest = 0;
        split_microseconds(us, second, rest);
        if (second != cached_second_) {
            char text[40];
            iso_utc_text(second * 1000000, text);
            cached_ = std::string(text, 19); // "YYYY-MM-DDTHH:MM:SS"
            cached_second_ = second;
        }
        text_ += cached_;
        char fraction[9] = {'.', '0', '0', '0', '0', '0', '0', 'Z', 0};
        // Filled from the right, keeping leading zeros: a rest of 1234 gives ".001234Z".
        for (int i = 6; i >= 1; --i) {
            fraction[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        text_.append(fraction, 8);
    }

    bool write_out(std::string& error) {
        if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) {
            error = "cannot write " + name_ + ": " + std::strerror(errno);
            return false;
        }
        text_.clear();
        return true;
    }

    std::FILE* file_;
    std::string name_; // the file in failure texts
    std::string text_;
    TimeBase base_ = TimeBase::unit_start;
    std::size_t channels_ = 0;
    bool header_written_ = false;
    // No microsecond count reaches this second, so the first row always makes the text.
    int64_t cached_second_ = INT64_MIN;
    std::string cached_;
};

} // namespace

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::unique_ptr<ExportSink> open_csv_export(const std::string& path, const std::string& name, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    // The sink owns the open file from here on.
    return std::make_unique<CsvSink>(file, name);
}

} // namespace viewer
