// What the simulated unit costs the measurement thread: one fetch of a whole
// block of the realistic bench (10 channels at 1 us, 100000 rows, sines with
// noise) through the driver functions, and one channel's samples per kind of
// signal. On one core this time is taken from the analysis thread, so it
// shows in bench/pipeline/run_realistic's one-core figure.

#include "measure/acquisition/simulator/sim_driver.h"
#include "measure/acquisition/simulator/sim_signal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t block_rows = 100000; // 100 ms at 1 us

// A fetch of `block_rows` rows of every channel into a buffer that is written
// once before (no first-touch page faults inside the timing).
void sim_fetch_block(benchmark::State& state, const char* spec) {
    std::string error;
    if (!drdaq_sim::configure(std::string("fast; ") + spec, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int16_t handle = 0;
    drdaq_sim::open_unit(&handle);
    int32_t channels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint32_t block_us = 100000;
    drdaq_sim::set_interval(handle, &block_us, block_rows, channels, 10);
    drdaq_sim::run(handle, 10 * block_rows, 2);
    std::vector<int16_t> buffer(std::size_t{10} * block_rows, 1);
    for (auto _ : state) {
        uint32_t rows = block_rows;
        uint16_t mask = 0;
        drdaq_sim::get_values(handle, buffer.data(), &rows, &mask, nullptr);
        if (rows != block_rows) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    drdaq_sim::close_unit(handle);
    state.SetItemsProcessed(state.iterations() * block_rows); // rows
}

void sim_fetch_realistic(benchmark::State& state) {
    sim_fetch_block(state, "all=sine(1000,50)+noise(30); ch2=sine(2000,1000)+noise(30)");
}
BENCHMARK(sim_fetch_realistic)->Unit(benchmark::kMillisecond);

void sim_fetch_quiet(benchmark::State& state) {
    sim_fetch_block(state, "");
}
BENCHMARK(sim_fetch_quiet)->Unit(benchmark::kMillisecond);

// One channel's samples of one signal, in pieces of the given length (a
// stride of 10, as in a block of ten channels).
void sim_generate(benchmark::State& state, const char* text) {
    SimChannelSignal signal;
    std::string error;
    if (!parse_channel_signal(text, 1, signal, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const SimChannelGenerator generator(signal, 1, 1e-6);
    const std::size_t piece = static_cast<std::size_t>(state.range(0));
    std::vector<int16_t> out(10 * piece, 1);
    std::vector<double> scratch(piece);
    uint64_t first = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.generate(first, piece, out.data(), 10, scratch.data()));
        first += piece;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * piece)); // samples
}

BENCHMARK_CAPTURE(sim_generate, sine_noise, "sine(1000,50)+noise(30)")->Arg(512)->Arg(100000);
BENCHMARK_CAPTURE(sim_generate, sine, "sine(1000,50)")->Arg(512)->Arg(100000);
BENCHMARK_CAPTURE(sim_generate, noise, "noise(30)")->Arg(512)->Arg(100000);
BENCHMARK_CAPTURE(sim_generate, square, "square(1000,50)")->Arg(512)->Arg(100000);
BENCHMARK_CAPTURE(sim_generate, triangle_steps, "triangle(1000,50)+steps(10,1000)")->Arg(512)->Arg(100000);
BENCHMARK_CAPTURE(sim_generate, burst, "sine(1000,50)+burst(1000,3)")->Arg(512)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
