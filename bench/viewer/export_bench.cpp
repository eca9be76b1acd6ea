// export_bench FILE OUT: the speed and memory of measure-viewer --export on
// one large recording, against the viewer's own index of the same file:
//   export: the whole recording to OUT (HDF5 for .h5, CSV for .csv), in
//   MB of the recording per second (target: at least half the index's);
//   memory: peak resident size above that before the export (target < 200 MB);
//   index: one pass of the viewer's index over the same file, in MB/s.
// The export runs first, so that its peak is its own. Exits 1 when a target
// is missed.
#include "viewer/index_builder.h"
#include "viewer/recording.h"
#include "viewer/recording_description.h"
#include "viewer/recording_export.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long status_kb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_bench FILE OUT\n");
        return 2;
    }
    viewer::Recording recording;
    std::string error;
    if (!recording.open({argv[1]}, error)) {
        std::fprintf(stderr, "export_bench: %s\n", error.c_str());
        return 2;
    }
    viewer::RecordingDescription description;
    description.read(recording);
    const double mb = static_cast<double>(recording.total_bytes()) / 1e6;

    const long rss_before = status_kb("VmRSS:");
    const auto export_start = Clock::now();
    const viewer::ExportResult result = viewer::export_recording(recording, description, argv[2], {});
    const double export_s = seconds_since(export_start);
    const long peak_kb = status_kb("VmHWM:");
    if (!result.ok) {
        std::fprintf(stderr, "export_bench: %s\n", result.error.c_str());
        return 2;
    }

    const auto index_start = Clock::now();
    viewer::IndexBuilder builder(recording);
    builder.run();
    const double index_s = seconds_since(index_start);

    const double export_rate = mb / export_s;
    const double index_rate = mb / index_s;
    const double memory_mb = static_cast<double>(peak_kb - rss_before) / 1024.0;
    std::printf("export to %-14s %8.1f ms  (%.0f MB/s, %llu rows of %d streams)\n", argv[2], export_s * 1e3,
                export_rate, static_cast<unsigned long long>(result.counts.rows), result.counts.streams);
    std::printf("index of the same    %8.1f ms  (%.0f MB/s)\n", index_s * 1e3, index_rate);
    std::printf("export speed: %.2f of the index's   target >= 0.50\n", export_rate / index_rate);
    std::printf("export memory: peak %.1f MB above before   target < 200 MB\n", memory_mb);
    const bool met = export_rate >= 0.5 * index_rate && memory_mb < 200.0;
    std::printf("%s\n", met ? "export targets met" : "EXPORT TARGET MISSED");
    return met ? 0 : 1;
}
