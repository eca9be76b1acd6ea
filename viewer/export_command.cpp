/*
 * Runs one export from the command line on the calling thread: the bounds are parsed first, then
 * the recording is opened, described and exported. The signal handler only sets two atomics;
 * export_recording is given one of them as its cancel flag, and the other supplies the signal's
 * number for the message and the exit status.
 */
#include "viewer/export_command.h"

#include "viewer/recording_description.h"
#include "viewer/recording_export.h"
#include "viewer/recording_parts.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace viewer {

namespace {

// Ctrl-C or a TERM stops the export as the window's cancel does: the pass
// ends, its file goes, the file it would have replaced stays.
std::atomic<bool> stop_export{false};
std::atomic<int> stop_export_signal{0};

extern "C" void on_export_stop_signal(int signal_number) {
    // The number is stored before the flag, so whoever sees stop_export set also finds the signal
    // that set it.
    stop_export_signal.store(signal_number);
    stop_export.store(true);
}

void stop_export_on_signals() {
    // The flags stay zero, without SA_RESTART, so a blocking read may end with EINTR when the
    // signal comes; ChunkedLines repeats its pread then.
    struct sigaction action {};
    action.sa_handler = on_export_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM})
        sigaction(signal_number, &action, nullptr);
}

} // namespace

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
    // Installed only now, so until here a Ctrl-C has the effect it had before the command ran.
    stop_export_on_signals();
    const ExportResult result = export_recording(recording, description, command.out, span, nullptr, &stop_export);
    // A signal that comes when the export has already succeeded leaves result.ok true, and the run
    // counts as written.
    if (!result.ok && stop_export.load()) {
        const int signal_number = stop_export_signal.load();
        std::fprintf(stderr, "measure-viewer: the export was stopped by %s; %s is not written\n",
                     signal_number == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM", command.out.c_str());
        // The shells' convention for an end by a signal: SIGINT, number 2, gives 130 and SIGTERM,
        // number 15, gives 143.
        return 128 + signal_number;
    }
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
