/*
 * Renders a BoardSnapshot as text in two forms: render_prometheus writes the Prometheus exposition
 * format, render_json a single JSON object. Both build a fresh string from front to back and keep
 * nothing between calls, so the order of the statements is the order of the output. Family writes
 * the header lines, labels and line ends of a metric, while the JSON side places its commas and
 * brackets by hand. The figures of the parts and of MQTT are left out of the first form when they
 * are switched off, and are null in the second.
 */
#include "measure/monitor/board_rendering.h"

#include "measure/monitor/text_escape.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Original size over compressed size: 1000 bytes that now take 250 give 4. The test avoids a
// division by zero before the first part is compressed. Both renderers use it, so they show the
// same figure.
double part_compression_ratio(const PartFigures& parts) {
    return parts.compressed_bytes > 0
               ? static_cast<double>(parts.bytes_compressed) / static_cast<double>(parts.compressed_bytes)
               : 0.0;
}

// One metric family of the exposition format: its HELP and TYPE lines, then
// samples with labels.
class Family {
public:
    // The header goes out at construction, so a Family is created only once it is known that
    // samples follow, and the next one only after the last sample of this one: the format wants a
    // metric's lines in one group. The name is kept as a view and must outlive the object. The
    // help text is written unescaped, so it must hold no line break or backslash.
    Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
        : out_(out), name_(name) {
        out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
        out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    Family& sample(double value) { return begin().end(value); }
    // Whole counters have their own overload because a double holds integers exactly only up to
    // 2^53. An int argument would fit both overloads equally well and not compile, so callers cast
    // where needed.
    Family& sample(uint64_t value) {
        begin();
        out_.append(" ");
        append_integer(out_, value);
        out_.append("\n");
        return *this;
    }
    // Starts a sample; label() adds its labels, end() its value.
    Family& begin() {
        out_.append(name_);
        // One Family writes many samples. Without the reset, the first label of the second sample
        // would be joined with a comma instead of opening the braces.
        labels_ = 0;
        return *this;
    }
    Family& label(std::string_view name, std::string_view value) {
        // The first label opens the braces and later ones follow a comma, as in
        // name{channel="1",name="x"}. The closing brace is left to end(), so a sample with labels
        // is malformed until end() has been called.
        out_.append(labels_++ == 0 ? "{" : ",").append(name).append("=\"");
        append_label_value(out_, value);
        out_.append("\"");
        return *this;
    }
    Family& end(double value) {
        close_labels();
        append_number(out_, value, false);
        out_.append("\n");
        return *this;
    }
    Family& end(uint64_t value) {
        close_labels();
        append_integer(out_, value);
        out_.append("\n");
        return *this;
    }

private:
    // Writes the space before the value in either case, but the brace only if a label opened one.
    void close_labels() { out_.append(labels_ > 0 ? "} " : " "); }

    std::string& out_;
    std::string_view name_;
    int labels_ = 0;
};

// Starts a sample and leaves it open: the caller may add more labels, such as the unit, and has to
// finish it with end().
void channel_labels(Family& family, const BoardSnapshot::Channel& channel) {
    char number[4];
    // to_chars writes no terminator, so the length comes from result.ptr. The buffer has room for
    // four characters, and label() copies them out before it goes away.
    const auto result = std::to_chars(number, number + sizeof number, channel.number);
    family.begin()
        .label("channel", std::string_view(number, static_cast<std::size_t>(result.ptr - number)))
        .label("name", channel.name);
}

// Writes one sample per channel, with field picking the figure. The type that field returns
// decides which end() is used, so a uint64_t counter is written as an integer.
template <class Field>
void channel_family(std::string& out, const BoardSnapshot& board, std::string_view name, std::string_view type,
                    std::string_view help, Field field) {
    // Returning before the Family exists avoids a header with no samples under it.
    if (board.channels.empty()) return;
    Family family(out, name, type, help);
    for (const BoardSnapshot::Channel& channel : board.channels) {
        channel_labels(family, channel);
        family.end(field(channel));
    }
}

// Only the kind and the time: an error's text would make a new series for
// every error, so it is given by /status.
void error_families(std::string& out, const BoardSnapshot& board) {
    const std::pair<std::string_view, const BoardSnapshot::Error*> errors[] = {{"write", &board.last_write_error},
                                                                               {"device", &board.last_device_error}};
    // The errors are gone through twice because the header must come before the first sample and
    // is wanted only if at least one error is set.
    bool any = false;
    for (const auto& [kind, error] : errors)
        any = any || error->set;
    if (!any) return;
    Family family(out, "measure_last_error_time_seconds", "gauge",
                  "When the last error of each kind happened, in Unix time (its text is in /status).");
    for (const auto& [kind, error] : errors)
        if (error->set) family.begin().label("kind", kind).end(error->unix_seconds);
}

// A file's or a disk's place on the board, the label that joins its figures
// to its info series: names are no label values of figures, so that a
// renamed or moved file does not begin a new series of each.
std::string_view index_text(std::size_t index, char (&text)[24]) {
    // The text lies in the caller's buffer and is overwritten by the next call with the same one,
    // so it has to be used at once, as label() does. 24 characters are enough for a 64-bit index,
    // which has at most 20 digits.
    const auto result = std::to_chars(text, text + sizeof text, index);
    return std::string_view(text, static_cast<std::size_t>(result.ptr - text));
}

} // namespace

std::string render_prometheus(const BoardSnapshot& board) {
    std::string out;
    // An estimate that saves reallocations, not a limit. Three channels and two files reserve 4096
    // + 512 * 5 = 6656 bytes.
    out.reserve(4096 + 512 * (board.channels.size() + board.files.size()));
    Family(out, "measure_run_state_code", "gauge", "The run state as its number (30 streaming, 90 stopped).")
        .sample(static_cast<double>(board.run_state));
    // The text is carried by the label and the value is a constant 1, since a sample's value can
    // only be a number.
    Family(out, "measure_run_state_info", "gauge", "The run state as its text.")
        .begin()
        .label("state", board.run_state_text)
        .end(1.0);
    Family(out, "measure_stream_start_time_seconds", "gauge", "When the current or last stream started, in Unix time.")
        .sample(board.stream_start_unix_seconds);
    Family(out, "measure_rows_worked_up_total", "counter", "Rows of samples worked up in this stream.")
        .sample(board.progress.rows_worked_up);
    Family(out, "measure_blocks_worked_up_total", "counter", "Blocks worked up in this stream.")
        .sample(board.progress.blocks_worked_up);
    Family(out, "measure_blocks_waiting", "gauge", "Filled blocks waiting for the analysis thread.")
        .sample(board.progress.blocks_waiting);
    // A negative count means unknown. It goes out as NaN, because -1 would look like a real figure
    // and 0 like a run without losses. NaN exists only as a floating-point number, hence the cast
    // of the count.
    Family(out, "measure_values_lost_total", "counter",
           "Values per channel the unit dropped because they were not fetched in time; NaN when unknown.")
        .sample(board.values_lost >= 0 ? static_cast<double>(board.values_lost) : std::nan(""));
    Family(out, "measure_alarms_raised_total", "counter", "Moving-average alarms raised.").sample(board.alarms_raised);

    channel_family(out, board, "measure_channel_overflows_total", "counter",
                   "Samples at the top of the range, per channel.",
                   [](const BoardSnapshot::Channel& c) { return c.figures.overflows; });
    channel_family(out, board, "measure_channel_underflows_total", "counter",
                   "Samples at the bottom of the range, per channel.",
                   [](const BoardSnapshot::Channel& c) { return c.figures.underflows; });
    channel_family(out, board, "measure_channel_jumps_total", "counter",
                   "Jumps between consecutive samples above the threshold, per channel.",
                   [](const BoardSnapshot::Channel& c) { return c.figures.jumps; });
    if (!board.channels.empty()) {
        // Written out instead of using channel_family because the unit label has to go between the
        // common labels and the value.
        Family value(out, "measure_channel_value", "gauge",
                     "The last value of each channel, in the unit of its unit label.");
        for (const BoardSnapshot::Channel& channel : board.channels) {
            channel_labels(value, channel);
            value.label("unit", channel.unit).end(channel.figures.value);
        }
        // Must stay below the loop above: constructing it writes its header at once, which would
        // otherwise land among the samples of measure_channel_value.
        Family average(out, "measure_channel_moving_average", "gauge",
                       "The moving average of each channel, in the unit of its unit label.");
        for (const BoardSnapshot::Channel& channel : board.channels) {
            channel_labels(average, channel);
            average.label("unit", channel.unit).end(channel.figures.average);
        }
    }

    if (!board.files.empty()) {
        char index[24];
        {
            Family family(out, "measure_file_written_bytes_total", "counter",
                          "Bytes written to each file in this run.");
            // The index is the position in board.files. The info family below must number the
            // files in the same way, or the byte counts would be joined to the wrong names.
            for (std::size_t i = 0; i < board.files.size(); ++i)
                family.begin()
                    .label("index", index_text(i, index))
                    .label("role", file_role_name(board.files[i].role))
                    .end(board.files[i].bytes_written);
        }
        Family family(out, "measure_file_info", "gauge",
                      "The configured name of each file (the name it is written under now is in /status).");
        for (std::size_t i = 0; i < board.files.size(); ++i)
            family.begin()
                .label("index", index_text(i, index))
                .label("role", file_role_name(board.files[i].role))
                .label("file", board.files[i].configured_name)
                .end(1.0);
    }
    // Looks for a known disk first, so that no header is written when there is none.
    bool any_disk = false;
    for (const BoardSnapshot::Disk& disk : board.disks)
        any_disk = any_disk || disk.known;
    if (any_disk) {
        char index[24];
        {
            Family family(out, "measure_free_disk_space_bytes", "gauge",
                          "Free bytes on the disk of each watched path.");
            // Unknown disks are skipped but still counted. If only the second disk is known it has
            // index 1, not 0, and so keeps its series when the first one becomes known. The info
            // family uses the same numbering.
            for (std::size_t i = 0; i < board.disks.size(); ++i)
                if (board.disks[i].known)
                    family.begin().label("index", index_text(i, index)).end(board.disks[i].free_bytes);
        }
        Family family(out, "measure_free_disk_space_info", "gauge", "The path of each watched disk.");
        for (std::size_t i = 0; i < board.disks.size(); ++i)
            if (board.disks[i].known)
                family.begin().label("index", index_text(i, index)).label("path", board.disks[i].path).end(1.0);
    }
    error_families(out, board);

    if (board.parts.kept) {
        const PartFigures& parts = board.parts;
        Family(out, "measure_parts_compressed_total", "counter", "Finished parts compressed.")
            .sample(parts.parts_compressed);
        Family(out, "measure_part_bytes_compressed_total", "counter", "Bytes of the finished parts compressed.")
            .sample(parts.bytes_compressed);
        Family(out, "measure_part_compressed_bytes_total", "counter", "Bytes the compressed parts take.")
            .sample(parts.compressed_bytes);
        Family(out, "measure_part_compression_ratio", "gauge",
               "Bytes of the parts compressed per byte they take now (0 before the first).")
            .sample(part_compression_ratio(parts));
        Family(out, "measure_parts_deleted_total", "counter", "Finished parts deleted by their budget.")
            .sample(parts.parts_deleted);
        Family(out, "measure_part_bytes_deleted_total", "counter", "Bytes of the parts deleted by their budget.")
            .sample(parts.bytes_deleted);
    }
    if (board.mqtt.enabled) {
        Family(out, "measure_mqtt_connected", "gauge", "1 while the MQTT broker is connected.")
            .sample(board.mqtt.connected ? 1.0 : 0.0);
        Family(out, "measure_mqtt_messages_published_total", "counter", "MQTT messages the broker acknowledged.")
            .sample(board.mqtt.published);
        Family(out, "measure_mqtt_messages_dropped_total", "counter",
               "MQTT messages dropped because the queue was full.")
            .sample(board.mqtt.dropped);
        Family(out, "measure_mqtt_messages_queued", "gauge", "MQTT messages waiting or in flight.")
            .sample(board.mqtt.queued);
    }
    return out;
}

namespace {

// Writes the key and its colon but no comma; separating it from the member before is up to the
// caller.
void json_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out.push_back(':');
}

// The key is written in either case, with null when no error has happened, so a reader of the JSON
// finds it without having to test for its presence.
void json_error(std::string& out, std::string_view key, const BoardSnapshot::Error& error) {
    json_key(out, key);
    if (!error.set) {
        out.append("null");
        return;
    }
    out.append("{\"text\":");
    append_json_string(out, error.text);
    out.append(",\"time\":");
    append_number(out, error.unix_seconds, true);
    out.push_back('}');
}

} // namespace

// Each appended piece carries the punctuation towards its neighbours, so inserting or moving a
// member means checking the commas and quotes on both sides of it.
std::string render_json(const BoardSnapshot& board) {
    std::string out;
    out.reserve(2048 + 512 * (board.channels.size() + board.files.size()));
    out.append("{\"run_state\":{\"code\":");
    append_number(out, board.run_state, true);
    out.append(",\"text\":");
    append_json_string(out, board.run_state_text);
    out.append("},\"stream_start_time\":");
    append_number(out, board.stream_start_unix_seconds, true);
    out.append(",\"rows_worked_up\":");
    append_integer(out, board.progress.rows_worked_up);
    out.append(",\"blocks_worked_up\":");
    append_integer(out, board.progress.blocks_worked_up);
    out.append(",\"blocks_waiting\":");
    append_integer(out, board.progress.blocks_waiting);
    out.append(",\"values_lost\":");
    // The cast to unsigned comes after the test for a reason: -1 would turn into
    // 18446744073709551615. Unknown is given as null, since JSON has no NaN.
    if (board.values_lost >= 0)
        append_integer(out, static_cast<uint64_t>(board.values_lost));
    else
        out.append("null");
    out.append(",\"alarms_raised\":");
    append_integer(out, board.alarms_raised);
    out.append(",\"channels\":[");
    for (std::size_t i = 0; i < board.channels.size(); ++i) {
        const BoardSnapshot::Channel& channel = board.channels[i];
        // The comma belongs to the front of each element after the first, so none is left over at
        // the end and an empty list becomes [].
        out.append(i ? ",{" : "{");
        json_key(out, "channel");
        append_integer(out, static_cast<uint64_t>(channel.number));
        out.push_back(',');
        json_key(out, "name");
        append_json_string(out, channel.name);
        out.push_back(',');
        json_key(out, "unit");
        append_json_string(out, channel.unit);
        out.append(",\"overflows\":");
        append_integer(out, channel.figures.overflows);
        out.append(",\"underflows\":");
        append_integer(out, channel.figures.underflows);
        out.append(",\"jumps\":");
        append_integer(out, channel.figures.jumps);
        out.append(",\"value\":");
        append_number(out, channel.figures.value, true);
        out.append(",\"moving_average\":");
        append_number(out, channel.figures.average, true);
        out.push_back('}');
    }
    out.append("],\"files\":[");
    for (std::size_t i = 0; i < board.files.size(); ++i) {
        const BoardSnapshot::File& file = board.files[i];
        out.append(i ? ",{" : "{");
        json_key(out, "file");
        append_json_string(out, file.configured_name);
        out.push_back(',');
        json_key(out, "role");
        append_json_string(out, file_role_name(file.role));
        out.push_back(',');
        json_key(out, "current");
        // The name the file is written under now appears only here. The Prometheus text carries
        // the configured name, so that a rename does not change its labels.
        append_json_string(out, file.current_name);
        out.append(",\"bytes_written\":");
        append_integer(out, file.bytes_written);
        out.push_back('}');
    }
    out.append("],\"free_disk_space\":[");
    // The index cannot decide about the comma here, because unknown disks are skipped: with only
    // the second one known, it would produce a list that starts with a comma.
    bool first = true;
    for (const BoardSnapshot::Disk& disk : board.disks) {
        if (!disk.known) continue;
        out.append(first ? "{" : ",{");
        first = false;
        json_key(out, "path");
        append_json_string(out, disk.path);
        out.append(",\"bytes\":");
        append_number(out, disk.free_bytes, true);
        out.push_back('}');
    }
    out.append("],");
    json_error(out, "last_write_error", board.last_write_error);
    out.push_back(',');
    json_error(out, "last_device_error", board.last_device_error);
    out.append(",\"mqtt\":");
    // The key stays even without a broker to publish to, with null as its value. The opening brace
    // of the object is part of the connected text, and its closing brace is added at the end of
    // the branch.
    if (!board.mqtt.enabled) {
        out.append("null");
    } else {
        out.append(board.mqtt.connected ? "{\"connected\":true" : "{\"connected\":false");
        out.append(",\"published\":");
        append_integer(out, board.mqtt.published);
        out.append(",\"dropped\":");
        append_integer(out, board.mqtt.dropped);
        out.append(",\"queued\":");
        append_integer(out, board.mqtt.queued);
        out.push_back('}');
    }
    out.append(",\"parts\":");
    if (!board.parts.kept) {
        out.append("null");
    } else {
        out.append("{\"compressed\":");
        append_integer(out, board.parts.parts_compressed);
        out.append(",\"bytes_compressed\":");
        append_integer(out, board.parts.bytes_compressed);
        out.append(",\"compressed_bytes\":");
        append_integer(out, board.parts.compressed_bytes);
        out.append(",\"compression_ratio\":");
        append_number(out, part_compression_ratio(board.parts), true);
        out.append(",\"deleted\":");
        append_integer(out, board.parts.parts_deleted);
        out.append(",\"bytes_deleted\":");
        append_integer(out, board.parts.bytes_deleted);
        out.push_back('}');
    }
    // Closes the object opened by the very first append; the branches above have already closed
    // their own.
    out.append("}\n");
    return out;
}
