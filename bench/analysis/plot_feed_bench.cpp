// The plot feed's cost per row on the realistic layout (10 stream channels
// at 1 us with a MAV each, 5 computed channels): what the analysis thread
// adds to every row for the live plot. Compare with the rows per second of
// bench/pipeline/run_realistic (BASELINE=<bin folder> of a build without it
// measures the whole pipeline side by side).

#include "measure/acquisition/block_queue.h"
#include "measure/analysis/plot_feed.h"
#include "measure/config/configuration.h"

#include <benchmark/benchmark.h>

namespace {

void plot_feed_rows(benchmark::State& state) {
    Configuration config;
    config.channels.resize(16);
    for (int c = 1; c <= 15; ++c) {
        ChannelEntry& entry = config.channels[static_cast<std::size_t>(c)];
        entry.type = c <= 10 ? 1 : 2;
        entry.action = 1;
        entry.mav_size = c <= 10 ? 100 : 0;
        if (entry.mav_size > 0) entry.mav_window = 100;
    }
    StreamState stream = start_stream_state(config, StreamCarry{});
    for (int c = 1; c <= 10; ++c) {
        for (int k = 0; k < 100; ++k)
            stream.channels[static_cast<std::size_t>(c)].mav.add(k);
    }
    const int32_t channels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    constexpr int rows = 100000;
    BlockQueue queue;
    queue.configure({10, channels, 10 * rows, queue_mode::keep_count, 2, 2});
    PlotFeed feed;
    if (state.range(1) != 0) feed.ask_for_samples();
    feed.begin_stream(config, queue, 1e-6);
    feed.take_sources(stream);
    if (state.range(0) != 0) feed.set_wanted(1, ~uint64_t{0}); // every series shown
    RawBlock* block = queue.take_free_block();
    for (int i = 0; i < 10 * rows; ++i)
        block->samples()[i] = static_cast<int16_t>(i % 2000 - 1000);
    block->fill(0.0, rows * 1e-6, rows, 1);
    PlotBucket bucket;
    for (auto _ : state) {
        feed.begin_block(*block);
        for (int k = 0; k < rows; ++k) {
            stream.channels[11].value = static_cast<float>(k); // a computed value changes every row
            feed.take_row(k);
        }
        feed.end_block();
        while (feed.pop(bucket))
            benchmark::DoNotOptimize(bucket);
        feed.samples().take_all([](double time, const float* values) {
            benchmark::DoNotOptimize(time);
            benchmark::DoNotOptimize(values);
        });
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
// First: 0 what a plot shows at first (the stream channels' values), 1
// every series shown; second: 1 when the rows go to the plot at full rate too.
BENCHMARK(plot_feed_rows)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

} // namespace

BENCHMARK_MAIN();
