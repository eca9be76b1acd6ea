// The per-row work of the analysis thread before the print entries, on the
// realistic layout of bench/pipeline/run_realistic (10 stream channels at
// 1 us with MAV 100, two of them with an adaptive frequency, 5 computed
// channels: av<k> * 0.000305 + ma<k+1>): the sample intake of a row
// (take_row), the evaluation of a row through the plan, and both. The
// samples are the simulated unit's signals of that bench (a 50 Hz sine of
// 1000 counts, channel 2 a 1000 Hz sine of 2000, noise of 30 on all).

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/session_events.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/evaluation_plan.h"
#include "measure/analysis/sample_intake.h"
#include "measure/analysis/stream_preparation.h"
#include "measure/config/configuration.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// Every override does nothing, and message_box returns 0 without waiting for an answer, so the
// context gets the SessionEvents it needs and no display work enters the timings.
class QuietEvents : public SessionEvents {
public:
    void status_text(StatusBox, std::string_view) override {}
    void status_code(StatusBox, int) override {}
    void result_label(int, std::string_view) override {}
    void result_value(int, std::string_view) override {}
    int message_box(std::string_view, std::string_view, BoxKind) override { return 0; }
    void list_add(std::string_view) override {}
    void list_clear() override {}
    void list_set_top(int) override {}
    void hand_over(int, std::string) override {}
};

// Names one value of a channel: vt_type picks which value, and number carries the channel, so
// (vt_moving_average, 2) is the average of channel 2.
ValueSpec channel_spec(int vt_type, int channel) {
    ValueSpec spec;
    spec.vt_type = vt_type;
    spec.number = static_cast<float>(channel);
    return spec;
}

constexpr int rows = 100000;
constexpr int stream_channels = 10;

// The realistic stream: its channel table, a filled block and a context.
struct RealisticStream {
    BlockQueue queue;
    RunState run_state;
    MessageLog log;
    QuietEvents events;
    Configuration config;
    RunCounters counters;
    DrDaqDevice device;
    std::atomic<int> request_interval_ms{100};
    AnalysisSettings settings;
    AnalysisMemory memory;
    // Members are initialised in declaration order, so the context has to stay below all the
    // members it is built from.
    AnalysisContext context{queue,  run_state,           log,      events, config, counters,
                            device, request_interval_ms, settings, memory};
    StreamState state;
    // Taken from the queue in the constructor and never handed back, so the benchmarks can replay
    // the same filled block in each iteration.
    RawBlock* block = nullptr;

    // With frequencies false, channels 1 and 2 keep their averages but get no frequency settings.
    explicit RealisticStream(bool frequencies = true) {
        // Sixteen entries let channel numbers 1 to 15 serve directly as indices; entry 0 keeps its
        // defaults.
        config.channels.resize(16);
        for (int c = 1; c <= 15; ++c) {
            ChannelEntry& entry = config.channels[static_cast<std::size_t>(c)];
            entry.action = channel_action::evaluate;
            if (c <= stream_channels) {
                entry.type = 1;
                entry.mav_size = 100;
                entry.mav_window = 100;
                if (c <= 2 && frequencies) {
                    entry.frequency_mode = frequency_mode_mav_level;
                    entry.frequency_count = frequency_count_adaptive;
                    entry.frequency_factor = 1.0f;
                }
            } else {
                entry.type = channel_kind::computed;
                // Channel 11 starts from channel 1 and adds the average of channel 2; channel 15
                // uses channels 5 and 6, so the computed channels refer to stream channels only.
                entry.start_value = channel_spec(vt_actual_value, c - 10);
                ValueSpec factor;
                factor.vt_type = vt_plain_number;
                factor.number = 0.000305f;
                entry.functions = {FunctionTerm{term_operation::multiply, factor},
                                   FunctionTerm{term_operation::add, channel_spec(vt_moving_average, c - 9)}};
            }
        }
        // Has to follow the loop above, because the state is made from the finished channel table.
        state = start_stream_state(config, StreamCarry{});
        device.sample_interval = 1e-6;
        const int32_t channel_list[stream_channels] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        queue.configure({stream_channels, channel_list, stream_channels * rows, queue_mode::keep_count, 2, 2});
        // Two int16_t samples differ by at most 65535, so no difference between rows can reach
        // this threshold.
        for (auto& threshold : queue.jump_thresholds)
            threshold.store(88888);
        block = queue.take_free_block();
        // The fixed seed gives each run of the program the same noise, which keeps results
        // comparable.
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(-30.0, 30.0);
        const double pi = std::acos(-1.0);
        // The 100000 rows span 0.1 s, which is 5 whole periods at 50 Hz and 100 at 1000 Hz, so the
        // sines join up when the block is replayed. The largest magnitude, 2000 plus 30, fits
        // int16_t.
        for (int k = 0; k < rows; ++k) {
            const double t = k * 1e-6;
            for (int j = 0; j < stream_channels; ++j) {
                const double signal =
                    j == 1 ? 2000.0 * std::sin(2 * pi * 1000.0 * t) : 1000.0 * std::sin(2 * pi * 50.0 * t);
                block->samples()[k * stream_channels + j] = static_cast<int16_t>(std::lround(signal + noise(random)));
            }
        }
        block->fill(0.0, rows * 1e-6, rows, 1);
        for (int j = 0; j < stream_channels; ++j) // row 0 is its own previous row
            block->samples()[rows * stream_channels + j] = block->samples()[j];
    }
    // Gives the index of the previous row's first sample: 20 for k = 3, and 1000000 for k = 0,
    // where the constructor put a copy of row 0.
    int previous_index(int k) const { return k == 0 ? rows * stream_channels : (k - 1) * stream_channels; }
};

// Times take_row alone over the whole block. The intake and its stream state live on across
// iterations and are not reset between passes.
void sample_intake(benchmark::State& state) {
    RealisticStream stream;
    SampleIntake intake(stream.context, stream.state);
    for (auto _ : state) {
        for (int k = 0; k < rows; ++k)
            intake.take_row(*stream.block, k, stream.previous_index(k), nullptr);
        // Makes the compiler treat memory as read and changed here, so it cannot drop the stores
        // of the loop above.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(sample_intake);

// The rows' samples go into the values by hand, so that the figure is the evaluation's.
void evaluation(benchmark::State& state) {
    RealisticStream stream(state.range(0) != 0);
    EvaluationPlan plan(stream.context, stream.state);
    // The pointer is fetched once, so the channels vector must not be resized while the loop runs.
    ChannelRun* entries = stream.state.channels.data();
    const int16_t* samples = stream.block->samples();
    double point = 0.0;
    for (auto _ : state) {
        for (int k = 0; k < rows; ++k) {
            // Sample column j belongs to channel j + 1, hence the shifted index.
            for (int j = 0; j < stream_channels; ++j)
                entries[j + 1].value = samples[k * stream_channels + j];
            plan.evaluate(point);
            // Keeps counting across iterations, so the second pass starts at 100000 and no point
            // number repeats.
            point += 1.0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
// 1: the realistic stream; 0: without its two frequencies.
BENCHMARK(evaluation)->Arg(1)->Arg(0);

// Intake and plan share one stream state, and take_row comes first so that evaluate works on the
// samples of the same row.
void intake_and_evaluation(benchmark::State& state) {
    RealisticStream stream;
    EvaluationPlan plan(stream.context, stream.state);
    SampleIntake intake(stream.context, stream.state);
    double point = 0.0;
    for (auto _ : state) {
        for (int k = 0; k < rows; ++k) {
            intake.take_row(*stream.block, k, stream.previous_index(k), nullptr);
            plan.evaluate(point);
            point += 1.0;
        }
        benchmark::ClobberMemory();
    }
    // Counts rows, as the two benchmarks above do, so the three rates compare directly.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(intake_and_evaluation);

} // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
