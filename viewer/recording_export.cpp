/*
 * Writes a recording, or a span of it, to one file, and reads span bounds from text.
 * export_recording refuses names that belong to the recording itself, picks a sink by extension,
 * lets run_export_pass fill it, finishes it and renames the result into place. The ok flag and
 * error text of the result carry the outcome through these steps: the rename runs only while ok is
 * set, and a failure once a sink was asked for ends at the removal of the partial file.
 * parse_span_bound stands apart and tries a clock time first, then a plain number.
 */
#include "viewer/recording_export.h"

#include "viewer/export_csv.h"
#include "viewer/export_hdf5.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace viewer {

namespace {

// The extension with its point, in lower case: "run.H5" gives ".h5", a name without one gives an
// empty string.
std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The part of the recording that `out` names (also by another spelling or
// a link), or null: writing it would destroy what is being read.
const RecordingPart* part_named_by(const Recording& recording, const std::string& out) {
    for (const RecordingPart& part : recording.parts()) {
        // The overload with an error code does not throw; an `out` that does not exist yet is
        // simply no match.
        std::error_code error;
        if (std::filesystem::equivalent(out, part.path, error) && !error) return &part;
    }
    return nullptr;
}

// The paths of the parts in their order, one per line, without a newline at the end.
std::string sources(const Recording& recording) {
    std::string text;
    for (const RecordingPart& part : recording.parts()) {
        if (!text.empty()) text += '\n';
        text += part.path;
    }
    return text;
}

// Reads exactly `digits` digits at text[at].
bool digits_at(const std::string& text, std::size_t at, int digits, int& value) {
    value = 0;
    // Checked before the loop so that no index runs past the text. On failure `value` holds 0 or
    // the digits read so far, and must not be used.
    if (at + static_cast<std::size_t>(digits) > text.size()) return false;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Expects at least 19 characters, which parse_span_bound checks. `seconds` (since the epoch) is
// set only on success, so a failed try leaves the caller's bound as it was.
bool parse_clock_time(const std::string& text, double& seconds) {
    std::tm fields{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order matters: each separator is looked at only after the digits before it were found to
    // lie within the text.
    if (!digits_at(text, 0, 4, year) || text[4] != '-' || !digits_at(text, 5, 2, month) || text[7] != '-' ||
        !digits_at(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') || !digits_at(text, 11, 2, hour) ||
        text[13] != ':' || !digits_at(text, 14, 2, minute) || text[16] != ':' || !digits_at(text, 17, 2, second)) {
        return false;
    }
    std::size_t at = 19;
    double fraction = 0.0;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 + 5 * 0.01. `at` ends on
        // the first character after the digits, where a zone may begin.
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, scale /= 10)
            fraction += (text[at] - '0') * scale;
    }
    // std::tm counts years from 1900 and months from 0: 2024-01 becomes 124 and 0.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::time_t whole = 0;
    if (at == text.size()) {
        // A negative value lets mktime find out whether daylight saving time holds at that date; 0
        // would claim that it does not.
        fields.tm_isdst = -1;
        whole = std::mktime(&fields); // local time
    } else if (text.compare(at, std::string::npos, "Z") == 0) {
        whole = timegm(&fields);
    } else {
        int offset_hours = 0, offset_minutes = 0;
        // The length is compared before the offset's digits and colon are read, and it also
        // rejects text after the offset.
        if ((text[at] != '+' && text[at] != '-') || text.size() != at + 6 ||
            !digits_at(text, at + 1, 2, offset_hours) || text[at + 3] != ':' ||
            !digits_at(text, at + 4, 2, offset_minutes)) {
            return false;
        }
        // A zone ahead of UTC reaches a clock time earlier, so its offset is subtracted:
        // 12:00:00+01:30 gives 5400 seconds and means 10:30:00 UTC.
        const int offset = (offset_hours * 3600 + offset_minutes * 60) * (text[at] == '-' ? -1 : 1);
        whole = timegm(&fields) - offset;
    }
    seconds = static_cast<double>(whole) + fraction;
    return true;
}

} // namespace

ExportFormat export_format_of(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".h5" || extension == ".hdf5" || extension == ".hdf") return ExportFormat::hdf5;
    if (extension == ".csv") return ExportFormat::csv;
    return ExportFormat::unknown;
}

bool parse_span_bound(const std::string& text, SpanBound& bound, std::string& error) {
    // A long number may reach 19 characters too; it fails as a clock time and is then tried as a
    // number below.
    if (text.size() >= 19 && parse_clock_time(text, bound.seconds)) {
        bound.clock = true;
        return true;
    }
    // The C convention whatever the locale: digits, one point (strtod would
    // take the locale's decimal comma once a toolkit set it).
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
    // from_chars takes no leading '+', so it is skipped here: "+5" reads as 5. In "+-5" the '+'
    // stays and makes the parse fail.
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' && text[1] != '-' ? 1 : 0);
    double seconds = 0.0;
    const auto [end, failure] = std::from_chars(begin, text.data() + text.size(), seconds);
    // The character set keeps out "inf" and "nan", which from_chars would accept; the end check
    // rejects leftovers as in "5-3", and a number out of range such as "1e999" comes back as a
    // failure.
    if (plain && failure == std::errc{} && end == text.data() + text.size() && std::isfinite(seconds)) {
        bound.clock = false;
        bound.seconds = seconds;
        return true;
    }
    error = "\"" + text + "\" is no time: give YYYY-MM-DDTHH:MM:SS (local; Z or +HH:MM for another zone) or seconds";
    return false;
}

ExportResult export_recording(const Recording& recording, const RecordingDescription& description,
                              const std::string& out, const ExportSpan& span, std::atomic<uint64_t>* bytes_done,
                              const std::atomic<bool>* cancel) {
    ExportResult result;
    // Both names are checked before a sink is opened, because the export writes to OUT.part and
    // then replaces OUT.
    const RecordingPart* part = part_named_by(recording, out);
    if (part == nullptr) part = part_named_by(recording, out + ".part");
    if (part != nullptr) {
        result.error = "cannot export to " + out + ": it is a file of the recording itself" +
                       (part->path != out ? " (" + part->path + ")" : std::string()) +
                       ". Give the export another name.";
        return result;
    }
    // Written as OUT.part and renamed to OUT once whole: OUT is the complete
    // export or untouched (a file it replaces stays until then), and an
    // export cut short by a kill leaves a name that says so.
    const std::string writing = out + ".part";
    std::unique_ptr<ExportSink> sink;
    switch (export_format_of(out)) {
    case ExportFormat::hdf5:
        sink = open_hdf5_export(writing, out, sources(recording), recording.channel_count(), result.error);
        break;
    case ExportFormat::csv:
        sink = open_csv_export(writing, out, result.error);
        break;
    case ExportFormat::unknown:
        result.error = "cannot tell the format of " + out + ": name it .h5 (HDF5) or .csv";
        return result;
    }
    // Without a sink `ok` keeps its initial false, and control goes on to the removal below.
    if (sink != nullptr) {
        result.ok =
            run_export_pass(recording, description, span, *sink, result.counts, result.error, bytes_done, cancel);
        // finish is called after a discard too, but its error counts only when the pass succeeded,
        // so the first reason for a failure is the one reported.
        if (!result.ok) sink->discard();
        std::string finish_error;
        const bool finished = sink->finish(finish_error);
        if (result.ok && !finished) {
            result.ok = false;
            result.error = finish_error;
        }
        // The sink is destroyed before the file it wrote is renamed or removed.
        sink.reset();
    }
    // A cancel that came after the pass's last look still keeps OUT as it was.
    if (result.ok && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        result.ok = false;
        result.error = "cancelled";
    }
    std::error_code error;
    if (result.ok) {
        std::filesystem::rename(writing, out, error);
        if (error) {
            result.ok = false;
            result.error = "cannot rename " + writing + " to " + out + ": " + error.message();
        }
    }
    if (!result.ok) {
        // The outcome of the removal is ignored: the reason for the failure is already in
        // result.error, and `error` is only reused here.
        std::filesystem::remove(writing, error); // no file that looks complete and is not
        return result;
    }
    const ExportCounts& counts = result.counts;
    // Notes are added only to an export that succeeded; failures returned above.
    if (!description.problem().empty()) result.notes.push_back(description.problem());
    if (counts.undescribed_streams > 0) {
        // The verb follows the total, not the undescribed ones: "1 of 1 stream has", "1 of 3
        // streams have".
        result.notes.push_back(std::to_string(counts.undescribed_streams) + " of " + std::to_string(counts.streams) +
                               (counts.streams == 1 ? " stream has" : " streams have") +
                               " no description: times in seconds since the unit's start, channels named by column");
    }
    if (counts.row_number_times) result.notes.push_back("the recording has no block lines: times count rows");
    if (counts.rows == 0) result.notes.push_back("no rows lie in the span: the file holds none");
    return result;
}

} // namespace viewer
