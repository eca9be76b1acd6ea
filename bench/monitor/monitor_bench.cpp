// The metrics board on the analysis thread's path: one update of a block's
// figures (progress, ten channels, two files, lost values) with no reader,
// with a scraper rendering /metrics ten times a second, and with one that
// renders without pause (the worst a reader can do to the writer's cache
// lines). Also what one scrape costs the thread that serves it.

#include "measure/monitor/board_rendering.h"
#include "measure/monitor/metrics_board.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void lay_out(MetricsBoard& board, int& raw, int& output) {
    board.set_run_state(30, "streaming");
    for (int channel = 1; channel <= board_channel_count; ++channel)
        board.set_channel(channel, "channel " + std::to_string(channel), "V");
    raw = board.add_file(FileRole::raw_data, "/data/long-run_raw.txt");
    output = board.add_file(FileRole::output, "/data/long-run_out.txt");
    board.add_disk("/data");
    board.set_free_disk_bytes(0, 1e12);
}

// The end of one block, as the analysis thread puts it on the board.
inline void update_block(MetricsBoard& board, uint64_t block, int raw, int output) {
    board.set_progress({block * 1000, block, 2});
    for (int channel = 1; channel <= board_channel_count; ++channel) {
        const double value = static_cast<double>(block % 1000) * 0.01 + channel;
        board.set_channel_figures(channel, {block / 7, block / 11, block / 13, value, value * 0.5});
    }
    board.add_file_bytes(raw, 61234);
    board.add_file_bytes(output, 812);
    board.set_values_lost(block / 1000);
}

// Arg: 0 no scraper, N > 0 a scrape every N ms, -1 scrapes without pause.
void board_update(benchmark::State& state) {
    MetricsBoard board;
    int raw = 0, output = 0;
    lay_out(board, raw, output);
    const long pause_ms = state.range(0);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> scrapes{0};
    std::thread scraper;
    if (pause_ms != 0) {
        scraper = std::thread([&] {
            while (!done.load(std::memory_order_relaxed)) {
                benchmark::DoNotOptimize(render_prometheus(board.snapshot()));
                scrapes.fetch_add(1, std::memory_order_relaxed);
                if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            }
        });
    }
    uint64_t block = 0;
    for (auto _ : state)
        update_block(board, ++block, raw, output);
    done = true;
    if (scraper.joinable()) scraper.join();
    state.counters["scrapes"] = static_cast<double>(scrapes.load());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(board_update)->ArgName("scrape_every_ms")->Arg(0)->Arg(100)->Arg(-1)->MinTime(2.0)->UseRealTime();

// One scrape on the server's thread: snapshot and the exposition text.
void scrape_metrics(benchmark::State& state) {
    MetricsBoard board;
    int raw = 0, output = 0;
    lay_out(board, raw, output);
    update_block(board, 12345, raw, output);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = render_prometheus(board.snapshot());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(scrape_metrics);

void scrape_status(benchmark::State& state) {
    MetricsBoard board;
    int raw = 0, output = 0;
    lay_out(board, raw, output);
    update_block(board, 12345, raw, output);
    for (auto _ : state)
        benchmark::DoNotOptimize(render_json(board.snapshot()).size());
}
BENCHMARK(scrape_status);

} // namespace

BENCHMARK_MAIN();
