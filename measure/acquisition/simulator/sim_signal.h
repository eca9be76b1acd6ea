#pragma once
// Signals of the simulated DrDAQ unit: what one channel delivers, as a sum of
// terms (sine, square, triangle, ramp, constant, noise, steps, replay of a
// file column) with optional bursts of 32767 / -32767 on top. Sample k of a
// channel depends only on k, the signal and the sample interval, never on how
// the samples are fetched, so tests can compute every expected value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Over- and underflow as the unit reports them.
constexpr int16_t sim_overflow_value = 32767;
constexpr int16_t sim_underflow_value = -32767;

struct SimTerm {
    enum Kind { sine, square, triangle, ramp, constant, noise, steps, replay };
    Kind kind = constant;
    double amplitude = 0.0; // constant: the value; steps: the step size
    double frequency = 0.0; // Hz, periodic kinds
    double offset = 0.0;
    double shape = 0.0;                                  // sine: phase in cycles; square: duty (0..1)
    uint64_t every = 1;                                  // steps: samples per step
    uint64_t levels = 0;                                 // steps: levels before it starts again at 0 (0: never)
    uint64_t seed = 1;                                   // noise
    std::shared_ptr<const std::vector<double>> recorded; // replay
};

// Bursts: in every `every` samples the last `length` ones are 32767 (sign > 0),
// -32767 (sign < 0) or alternately one and the other (sign 0).
struct SimBurst {
    uint64_t every = 0; // 0: no bursts
    uint64_t length = 0;
    int sign = 0;
};

struct SimChannelSignal {
    std::vector<SimTerm> terms;
    SimBurst burst;
    std::string text; // as given, for messages
};

// Parses "term+term+..." (see docs/simulator.md). `default_seed` is the seed
// of noise terms that name none. False with a reason in `error` when bad.
bool parse_channel_signal(std::string_view text, uint64_t default_seed, SimChannelSignal& signal, std::string& error);

// The quiet signal of a channel without one: sine(100, 1, 1000 * channel).
SimChannelSignal quiet_signal(int channel);

// Reads column `column` (1 = first) of a tab-separated file: every line whose
// field there is a number gives one value; other lines are skipped.
bool read_replay_column(const std::string& path, int column, std::vector<double>& values, std::string& error);

// A channel's signal prepared for one sample interval: per-sample work is a
// few multiplications per term, without virtual calls or allocation.
class SimChannelGenerator {
public:
    SimChannelGenerator() = default;
    SimChannelGenerator(const SimChannelSignal& signal, int channel, double sample_interval_seconds);

    // Writes samples first .. first + count - 1 to out[0], out[stride], ...
    // `scratch` needs room for `count` doubles. Returns true when one of them
    // is 32767 or -32767.
    bool generate(uint64_t first, std::size_t count, int16_t* out, std::size_t stride, double* scratch) const;

    int16_t value(uint64_t k) const;

private:
    // generate() goes this many samples at a time, so that each term's pass
    // over the sums stays in the L1 cache.
    static constexpr std::size_t piece_samples = 512;
    bool generate_piece(uint64_t first, std::size_t count, int16_t* out, std::size_t stride, double* scratch) const;

    struct Prepared {
        SimTerm::Kind kind;
        double amplitude, offset, cycles_per_sample, shape;
        uint64_t every, levels, seed;
        const std::vector<double>* recorded;
    };
    std::vector<Prepared> terms_;
    SimBurst burst_;
    std::vector<std::shared_ptr<const std::vector<double>>> recorded_; // keeps replay data alive
};
