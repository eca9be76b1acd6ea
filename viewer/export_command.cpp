#include "viewer/export_command.h"

#include "viewer/recording_description.h"
#include "viewer/recording_export.h"
#include "viewer/recording_parts.h"

#include <cstdio>

namespace viewer {

int run_export_command(const ExportCommand& command) {
    ExportSpan span;
    std::string error;
    for (const auto& [text, bound] : {std::pair{&command.from, &span.from}, std::pair{&command.to, &span.to}}) {
        if (text->empty()) continue;
        SpanBound read;
        if (!parse_span_bound(*text, read, error)) {
            std::fprintf(stderr, "measure-viewer: %s\n", error.c_str());
            return 2;
        }
        *bound = read;
    }
    Recording recording;
    const std::vector<std::string> parts =
        command.single ? std::vector<std::string>{command.file} : recording_parts(command.file);
    if (!recording.open(parts, error)) {
        std::fprintf(stderr, "measure-viewer: %s\n", error.c_str());
        return 1;
    }
    RecordingDescription description;
    description.read(recording);
    const ExportResult result = export_recording(recording, description, command.out, span);
    if (!result.ok) {
        std::fprintf(stderr, "measure-viewer: %s\n", result.error.c_str());
        return 1;
    }
    for (const std::string& note : result.notes)
        std::fprintf(stderr, "measure-viewer: %s\n", note.c_str());
    std::printf("measure-viewer: wrote %llu rows of %d %s from %zu %s to %s\n",
                static_cast<unsigned long long>(result.counts.rows), result.counts.streams,
                result.counts.streams == 1 ? "stream" : "streams", parts.size(), parts.size() == 1 ? "file" : "files",
                command.out.c_str());
    return 0;
}

} // namespace viewer
