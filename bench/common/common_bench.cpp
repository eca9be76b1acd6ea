// Throughput of the helpers on the analysis path: number formatting, text-mode
// line writing and the moving average.

#include "common/moving_average.h"
#include "common/text_file.h"
#include "common/text_utils.h"
#include "common/time_stamp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void format_number_decimals(benchmark::State& state) {
    char buffer[64];
    double value = 1234.56789;
    const int decimals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_number(buffer, sizeof buffer, value, decimals));
        value += 0.37;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(format_number_decimals)->Arg(-6)->Arg(0)->Arg(3);

// What the C library takes for a comparable text.
void snprintf_six_decimals(benchmark::State& state) {
    char buffer[64];
    double value = 1234.56789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.6f", value));
        value += 0.37;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(snprintf_six_decimals);

void text_file_lines(benchmark::State& state) {
    const std::string line = "12.5\t-3\t4711\t0.25\t1\t2\t3\t4\t5\t6\n";
    char pattern[] = "/tmp/bench_common_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    constexpr int lines = 100000;
    for (auto _ : state) {
        TextFile file(pattern, open_mode::text | open_mode::create | open_mode::write | open_mode::share_exclusive);
        for (int i = 0; i < lines; ++i)
            file.write(line);
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * lines * static_cast<int64_t>(line.size()));
    unlink(pattern);
}
BENCHMARK(text_file_lines);

void moving_average_add(benchmark::State& state) {
    MovingAverage average;
    average.set_size(100);
    double out = 0.0;
    double x = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(average.add_and_average(x, out, false));
        x += 1.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(moving_average_add);

void local_time_of_day(benchmark::State& state) {
    char out[16];
    for (auto _ : state) {
        TimeStamp now(true, true);
        benchmark::DoNotOptimize(now.time_of_day_text(out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(local_time_of_day);

} // namespace

BENCHMARK_MAIN();
