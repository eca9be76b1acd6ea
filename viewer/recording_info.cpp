/*
 * Indexes a recording from beginning to end and prints what was found as text. recording_info
 * opens the parts, runs the builder, and reads the index only after that run, when its counts are
 * final. The marker counts need the files read again, so they are made only when thresholds are
 * given.
 */
#include "viewer/recording_info.h"

#include "viewer/index_builder.h"
#include "viewer/markers.h"

#include <cstdio>
#include <system_error>

namespace viewer {

namespace {

void add_line(std::string& text, const char* key, const std::string& value) {
    text += key;
    text += ": ";
    text += value;
    text += '\n';
}

// Separated by single spaces; an empty list gives an empty value.
std::string number_list(const std::vector<int64_t>& numbers) {
    std::string list;
    for (int64_t n : numbers) {
        if (!list.empty()) list += ' ';
        list += std::to_string(n);
    }
    return list;
}

// Seconds since the stream began, as the block lines give them; "none"
// when the recording has no block lines.
std::string time_text(const std::optional<double>& seconds) {
    if (!seconds) return "none";
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", *seconds);
    return text;
}

} // namespace

bool recording_info(const std::vector<std::string>& paths, const std::optional<std::string>& thresholds,
                    std::string& text, std::string& error) {
    Recording recording;
    if (!recording.open(paths, error)) return false;
    IndexBuilder builder(recording);
    builder.run();
    const RecordingIndex& index = *builder.index();
    if (!index.error().empty()) {
        error = index.error();
        return false;
    }
    const uint64_t rows = index.sample_count();
    int64_t blocks_missing = 0;
    // A new_stream gap marks a restart, so the first stream is counted here: two such gaps make
    // three streams. Without rows there is none.
    int64_t streams = rows > 0 ? 1 : 0;
    // The range excludes its end, so rows + 1 also takes in a gap noted after the last row.
    for (const Gap& gap : index.gaps(0, rows + 1)) {
        if (gap.kind == GapKind::blocks_missing) blocks_missing += gap.blocks_missing;
        if (gap.kind == GapKind::new_stream) ++streams;
    }
    text.clear();
    add_line(text, "parts", std::to_string(recording.parts().size()));
    add_line(text, "bytes", std::to_string(recording.total_bytes()));
    add_line(text, "rows", std::to_string(rows));
    add_line(text, "channels", std::to_string(recording.channel_count()));
    add_line(text, "streams", std::to_string(streams));
    add_line(text, "blocks missing", std::to_string(blocks_missing));
    add_line(text, "first time", time_text(rows > 0 ? index.sample_time(0) : std::nullopt));
    // `rows` is unsigned: without the test, rows - 1 would wrap around to the largest value for an
    // empty recording.
    add_line(text, "last time", time_text(rows > 0 ? index.sample_time(rows - 1) : std::nullopt));
    if (thresholds) {
        MarkerCounts counts;
        try {
            counts = count_markers(recording, index, parse_thresholds(*thresholds));
        } catch (const std::system_error& failure) {
            error = "cannot read the recording: " + failure.code().message();
            return false;
        }
        add_line(text, "jumping lines", std::to_string(counts.jumps));
        add_line(text, "overflows", number_list(counts.overflows));
        add_line(text, "underflows", number_list(counts.underflows));
    }
    return true;
}

} // namespace viewer
