// Throughput of the helpers on the analysis path: number formatting, text-mode
// line writing and the moving average.

#include "common/fixed_decimals.h"
#include "common/moving_average.h"
#include "common/text_file.h"
#include "common/text_utils.h"
#include "common/time_stamp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Times the helpers one call at a time, except for the file case, which writes 100000 lines per
// iteration, and the line case, which formats eleven numbers. Formatting is measured with a
// steadily rising value and with tables of 4096 mixed values that line_values prepares before the
// clock starts. The tables come from fixed seeds, so runs of one build see the same numbers.
// Results go through DoNotOptimize, so the compiler can't remove the work being measured.
void format_number_decimals(benchmark::State& state) {
    char buffer[64];
    double value = 1234.56789;
    const int decimals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_number(buffer, sizeof buffer, value, decimals));
        // A new value each time keeps the digits changing, so the call can't be reduced to one
        // constant result.
        value += 0.37;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(format_number_decimals)->Arg(-6)->Arg(0)->Arg(3);

// Values of the kinds an output line prints, in an order the branch
// predictor cannot learn: samples of a noisy sine (hundreds, both signs,
// now and then near zero), their moving averages (doubles), frequencies up
// to a million and computed channels (floats).
enum class LineValueKind { sample, average, frequency, computed };

std::vector<double> line_values(LineValueKind kind) {
    // The seed depends on the kind alone: sample gets 11, average 12 and so on. Two calls for the
    // same kind therefore return identical tables.
    std::mt19937_64 random(static_cast<uint64_t>(kind) + 11);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> hertz(0.0, 1200000.0);
    auto sample = [&] { return std::round(1000.0 * std::sin(phase(random)) + noise(random)); };
    std::vector<double> values(4096);
    for (double& value : values) {
        switch (kind) {
        case LineValueKind::sample:
            // Narrowing to float and back leaves just the precision a float holds; these whole
            // numbers survive it unchanged.
            value = static_cast<float>(sample());
            break;
        case LineValueKind::average: {
            const double centre = 1000.0 * std::sin(phase(random));
            double sum = 0.0;
            for (int k = 0; k < 100; ++k)
                sum += std::round(centre + noise(random));
            // The sum of 100 rounded samples is a whole number, so the average has at most two
            // decimals: 12345 gives 123.45.
            value = sum / 100.0;
            break;
        }
        case LineValueKind::frequency:
            // Near a million neighbouring floats lie 0.0625 apart, so the decimals printed come
            // from that coarse grid.
            value = static_cast<float>(hertz(random));
            break;
        case LineValueKind::computed:
            value = static_cast<float>(sample() * 0.000305 + 1000.0 * std::sin(phase(random)));
            break;
        }
    }
    return values;
}

// The inline writer of one count of decimals on a mix of line values.
template <int Decimals>
void fixed_decimals_line_values(benchmark::State& state) {
    std::vector<double> values;
    for (LineValueKind kind :
         {LineValueKind::sample, LineValueKind::average, LineValueKind::frequency, LineValueKind::computed}) {
        const std::vector<double> some = line_values(kind);
        // 1024 values from each of the four kinds make 4096, the length the index mask below
        // relies on.
        values.insert(values.end(), some.begin(), some.begin() + 1024);
    }
    // The same seed for each count of decimals means all instantiations format the same values in
    // the same order.
    std::shuffle(values.begin(), values.end(), std::mt19937_64(5));
    char buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(put_fixed_decimals<Decimals>(buffer, values[i], '\t'));
        benchmark::ClobberMemory();
        // Wraps 4095 to 0 without a division; this works because the table length is a power of
        // two.
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fixed_decimals_line_values<0>);
BENCHMARK(fixed_decimals_line_values<1>);
BENCHMARK(fixed_decimals_line_values<2>);
BENCHMARK(fixed_decimals_line_values<3>);
BENCHMARK(fixed_decimals_line_values<4>);

// The numbers of one line of the realistic pipeline bench as the line writer
// puts them: a point number and ten values with the decimals
// 0,0,2,2,3,3,3,3,3,1, each with its tab.
void realistic_line_numbers(benchmark::State& state) {
    struct Column {
        // Known only at run time here, unlike the template argument of the single-value
        // benchmarks.
        int decimals;
        std::vector<double> values;
    };
    const std::vector<Column> columns = {
        {0, line_values(LineValueKind::sample)},    {0, line_values(LineValueKind::sample)},
        {2, line_values(LineValueKind::average)},   {2, line_values(LineValueKind::average)},
        {3, line_values(LineValueKind::frequency)}, {3, line_values(LineValueKind::frequency)},
        {3, line_values(LineValueKind::computed)},  {3, line_values(LineValueKind::computed)},
        {3, line_values(LineValueKind::computed)},  {1, line_values(LineValueKind::average)},
    };
    char line[1024];
    std::size_t row = 0;
    for (auto _ : state) {
        // The returned pointer stands on the tab, so one is added to step past it.
        // put_number_and_tab already returns the position for the next number.
        char* p = put_fixed_decimals<0>(line, static_cast<double>(row), '\t') + 1;
        for (const Column& column : columns)
            p = put_number_and_tab(p, column.values[row & 4095], column.decimals);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        // Masked for the tables but not for the point number, which therefore gains digits as the
        // run goes on.
        ++row;
    }
    // One item is a whole line of eleven numbers, not one number.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(realistic_line_numbers);

// What the C library takes for a comparable text.
void snprintf_six_decimals(benchmark::State& state) {
    char buffer[64];
    // Same start and step as in format_number_decimals, so both format the same sequence.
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
    // mkstemp replaces the X's in place, so `pattern` must be a writable array and holds the real
    // path afterwards. The descriptor is closed because TextFile opens the file by name.
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    constexpr int lines = 100000;
    for (auto _ : state) {
        // Opening and closing lie inside the timing, spread over 100000 lines.
        TextFile file(pattern, open_mode::text | open_mode::create | open_mode::write | open_mode::share_exclusive);
        for (int i = 0; i < lines; ++i)
            file.write(line);
        file.close();
    }
    // Counts the 30 characters of the line as held in memory, 3000000 per iteration, whatever text
    // mode makes of the line end.
    state.SetBytesProcessed(state.iterations() * lines * static_cast<int64_t>(line.size()));
    unlink(pattern);
}
BENCHMARK(text_file_lines);

void moving_average_add(benchmark::State& state) {
    MovingAverage average;
    // The window starts empty, so the first 100 calls fill it and the later ones run on a full
    // window.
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
        // Built anew in each iteration, so the figure covers making the time stamp as well as its
        // text.
        TimeStamp now(true, true);
        benchmark::DoNotOptimize(now.time_of_day_text(out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(local_time_of_day);

} // namespace

BENCHMARK_MAIN();
