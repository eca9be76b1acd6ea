// viewer_bench FILE [--cold]: the figures of measure-viewer on one large
// recording, drawn into an image of 1600 x 900 as the window draws itself:
//   first picture: open, preview and first paint (target < 1000 ms);
//   indexing: time until the pyramid is complete, and the redraws meanwhile;
//   zoom and pan: redraws from the whole file down to 10 samples at twelve
//   places (target: every redraw < 50 ms);
//   markers: counting them in a view of 250000 samples (target < 50 ms);
//   memory: peak resident size, above that before opening, against the
//   file size (target < 1/8 of it).
// --cold first drops the file's pages from the page cache. Exits 1 when a
// target is missed.
#include "viewer/index_builder.h"
#include "viewer/markers.h"
#include "viewer/preview.h"
#include "viewer/qt/plot_widget.h"
#include "viewer/recording.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long status_kb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
    }
    return -1;
}

double render(viewer::PlotWidget& plot, QImage& image) {
    const auto start = Clock::now();
    QPainter painter(&image);
    plot.render_view(painter, image.size());
    return ms_since(start);
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double median() const {
        if (values.empty()) return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_bench FILE [--cold]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string path = argv[1];
    const bool cold = argc > 2 && std::string(argv[2]) == "--cold";
    if (cold) {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    const long rss_before = status_kb("VmRSS:");
    QImage image(1600, 900, QImage::Format_RGB32);

    // First picture.
    const auto start = Clock::now();
    viewer::Recording recording;
    std::string error;
    if (!recording.open({path}, error)) {
        std::fprintf(stderr, "viewer_bench: %s\n", error.c_str());
        return 2;
    }
    const viewer::Preview preview = viewer::make_preview(recording);
    viewer::IndexBuilder builder(recording);
    viewer::PlotWidget plot;
    plot.resize(image.size());
    plot.set_recording(&recording, builder.index(), &preview);
    builder.start();
    render(plot, image);
    const double first_picture = ms_since(start);
    image.save("viewer_bench_first.png");

    // Sharpening: a redraw every 100 ms while the index grows.
    Figures building;
    while (!builder.index()->finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plot.refresh();
        building.add(render(plot, image));
    }
    const double indexed = ms_since(start);
    if (!builder.index()->error().empty()) {
        std::fprintf(stderr, "viewer_bench: %s\n", builder.index()->error().c_str());
        return 2;
    }
    plot.refresh();
    render(plot, image);
    image.save("viewer_bench_whole.png");

    // Zoom and pan at twelve places, from the whole file to 10 samples.
    const double total = static_cast<double>(builder.index()->sample_count());
    Figures zoom, pan, close;
    for (int place = 0; place < 12; ++place) {
        const double centre = total * (place + 0.5) / 12.0;
        for (double span = total; span >= 10.0; span /= 4.0) {
            plot.set_range(centre - span / 2, span);
            const double t = render(plot, image);
            zoom.add(t);
            if (plot.columns().from_files) close.add(t);
            plot.pan(0.1);
            pan.add(render(plot, image));
        }
    }
    // The window counts the markers of a view of up to 250000 samples at each change.
    Figures counting;
    const viewer::JumpThresholds thresholds = viewer::parse_thresholds("200_200_200_200");
    std::size_t counted = 0;
    for (int place = 0; place < 12; ++place) {
        const auto first = static_cast<uint64_t>(total * place / 12.0);
        const auto count_start = Clock::now();
        counted += viewer::find_markers(recording, *builder.index(), thresholds, first, first + 250000, 100000).size();
        counting.add(ms_since(count_start));
    }
    const long peak_kb = status_kb("VmHWM:");
    const double file_mb = static_cast<double>(recording.total_bytes()) / 1e6;
    const double index_mb = static_cast<double>(builder.index()->memory_bytes()) / 1e6;

    std::printf("file                 %10.1f MB, %.0f samples of %d channels%s\n", file_mb, total,
                recording.channel_count(), cold ? " (cold page cache)" : " (in the page cache)");
    std::printf("first picture        %10.1f ms   target < 1000 ms\n", first_picture);
    std::printf("fully indexed after  %10.1f ms   (%.0f MB/s)\n", indexed, file_mb / (indexed / 1000.0));
    std::printf("redraw while indexing: median %6.2f ms, max %6.2f ms (%zu redraws)\n", building.median(),
                building.max(), building.values.size());
    std::printf("zoom redraw:           median %6.2f ms, max %6.2f ms (%zu redraws)   target < 50 ms\n", zoom.median(),
                zoom.max(), zoom.values.size());
    std::printf("  of them from files:  median %6.2f ms, max %6.2f ms (%zu redraws)\n", close.median(), close.max(),
                close.values.size());
    std::printf("pan redraw:            median %6.2f ms, max %6.2f ms   target < 50 ms\n", pan.median(), pan.max());
    std::printf("markers of 250000 samples: median %6.2f ms, max %6.2f ms (%zu markers)   target < 50 ms\n",
                counting.median(), counting.max(), counted);
    std::printf(
        "memory: peak resident %.1f MB (%.1f MB before opening), index %.1f MB = %.2f %% of the file"
        "   target: peak above before < %.0f MB\n",
        peak_kb / 1e3, rss_before / 1e3, index_mb, 100.0 * index_mb / file_mb, file_mb / 8);
    const bool met = first_picture < 1000.0 && zoom.max() < 50.0 && pan.max() < 50.0 && building.max() < 50.0 &&
                     counting.max() < 50.0 && (peak_kb - rss_before) / 1e3 < file_mb / 8;
    std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
