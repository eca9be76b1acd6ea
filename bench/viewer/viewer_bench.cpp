// viewer_bench FILE [--cold]: the figures of measure-viewer on one large
// recording, drawn into an image of 1600 x 900 as the window draws itself:
//   first picture: open, preview and first paint (target < 100 ms from
//   the page cache, < 1000 ms cold);
//   indexing: time until the pyramid is complete, and the redraws meanwhile;
//   zoom and pan: redraws from the whole file down to 10 samples at twelve
//   places (target: every redraw < 50 ms);
//   markers: counting them in a view of 250000 samples (target < 50 ms);
//   memory: peak resident size, above that before opening, against the
//   file size (target < 1/8 of it);
//   whole index against the floor: the index as --info builds it, and a
//   plain single-threaded C loop that only splits the same file into lines
//   and fields and parses the numbers (min and max per column), run
//   alternately three times each; the ratio of the medians (target <= 0.6)
//   and the peak memory of the index alone (target <= 5 % of the file).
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

// Sets the peak resident size (VmHWM) back to the current one.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The floor: read(2) in 1 MiB pieces, split at line feeds and tabs, parse
// each field as an integer, keep the smallest and largest of each column.
double plain_loop_ms(const std::string& path, uint64_t& rows) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1.0;
    std::vector<char> buffer((1 << 20) + (1 << 16));
    std::size_t kept = 0;
    long low[64], high[64];
    for (int c = 0; c < 64; ++c) {
        low[c] = 1L << 40;
        high[c] = -(1L << 40);
    }
    rows = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0) break;
        const char* p = buffer.data();
        const char* end = buffer.data() + kept + got;
        for (;;) {
            const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (feed == nullptr) break;
            if ((*p >= '0' && *p <= '9') || *p == '-') {
                int column = 0;
                const char* q = p;
                while (q < feed && column < 64) {
                    const bool negative = *q == '-';
                    if (negative) ++q;
                    long value = 0;
                    while (q < feed && *q >= '0' && *q <= '9')
                        value = value * 10 + (*q++ - '0');
                    if (negative) value = -value;
                    low[column] = std::min(low[column], value);
                    high[column] = std::max(high[column], value);
                    ++column;
                    while (q < feed && *q != '\t')
                        ++q;
                    while (q < feed && *q == '\t')
                        ++q;
                }
                ++rows;
            }
            p = feed + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
    }
    ::close(fd);
    volatile long sink = low[0] + high[0];
    (void)sink;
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

    // The whole index (as --info builds it) against the plain loop, alternately.
    Figures whole, floor;
    uint64_t plain_rows = 0;
    long index_peak_kb = 0;
    for (int round = 0; round < 3; ++round) {
        {
            const long before = status_kb("VmRSS:");
            reset_peak();
            const auto index_start = Clock::now();
            viewer::IndexBuilder again(recording);
            again.run();
            whole.add(ms_since(index_start));
            index_peak_kb = std::max(index_peak_kb, status_kb("VmHWM:") - before);
        }
        floor.add(plain_loop_ms(path, plain_rows));
    }
    const double ratio = whole.median() / floor.median();
    const double file_mb = static_cast<double>(recording.total_bytes()) / 1e6;
    const double index_mb = static_cast<double>(builder.index()->memory_bytes()) / 1e6;

    std::printf("file                 %10.1f MB, %.0f samples of %d channels%s\n", file_mb, total,
                recording.channel_count(), cold ? " (cold page cache)" : " (in the page cache)");
    const double first_target = cold ? 1000.0 : 100.0;
    std::printf("first picture        %10.1f ms   target < %.0f ms\n", first_picture, first_target);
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
    const bool met = first_picture < first_target && zoom.max() < 50.0 && pan.max() < 50.0 && building.max() < 50.0 &&
                     counting.max() < 50.0 && (peak_kb - rss_before) / 1e3 < file_mb / 8;
    std::printf("whole index:  median %8.1f ms (%.0f MB/s, %u threads)\n", whole.median(),
                file_mb / (whole.median() / 1000.0), std::min(8u, std::thread::hardware_concurrency()));
    std::printf("plain loop:   median %8.1f ms (%.0f MB/s, %llu rows), the floor\n", floor.median(),
                file_mb / (floor.median() / 1000.0), static_cast<unsigned long long>(plain_rows));
    std::printf("ratio whole index / plain loop: %.2f   target <= 0.60\n", ratio);
    std::printf("memory of the index build: peak %.1f MB = %.2f %% of the file   target <= 5 %%\n", index_peak_kb / 1e3,
                100.0 * index_peak_kb / 1e3 / file_mb);
    const bool index_met = ratio <= 0.6 && index_peak_kb / 1e3 <= file_mb * 0.05;
    std::printf("%s\n", met && index_met ? "all targets met" : "TARGET MISSED");
    return met && index_met ? 0 : 1;
}
