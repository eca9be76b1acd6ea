// The simulated unit's samples against a plain reference: every term worked
// out sample by sample in the order the unit has always summed them, then
// rounded, limited and overlaid with bursts. Tests, benches and users'
// scripts rely on these samples to the last bit, so however the unit makes
// them faster (chunks, fused kernels, other conversions) it must deliver the
// same samples, the same over-/underflow bits and the same sums before
// rounding. The reference is frozen here on purpose: do not make it share
// code with the unit.
#include "measure/acquisition/simulator/sim_driver.h"
#include "measure/acquisition/simulator/sim_signal.h"
#include "measure/acquisition/simulator/sim_spec.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// --- The reference -----------------------------------------------------------

// The sine at 4097 points of a period, correctly rounded: GCC works std::sin
// out at compile time, where the library's sin at run time is off by one
// unit in the last place for a few points. Built by clang, both tables
// come from the library's sin at start-up.
#if defined(__GNUC__) && !defined(__clang__)
#define REFERENCE_TABLE constexpr
#else
#define REFERENCE_TABLE const
#endif
REFERENCE_TABLE std::array<double, 4097> reference_table = [] {
    std::array<double, 4097> values{};
    for (std::size_t i = 0; i <= 4096; ++i)
        values[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 4096);
    return values;
}();

uint64_t reference_mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double reference_phase(uint64_t k, double cycles_per_sample, double phase0) {
    double p = static_cast<double>(k) * cycles_per_sample + phase0;
    return p - std::floor(p);
}

// The sum of the terms of sample k before rounding.
double reference_sum(const SimChannelSignal& signal, int channel, double interval, uint64_t k) {
    double sum = 0.0;
    for (const SimTerm& t : signal.terms) {
        const double cycles = t.frequency * interval;
        switch (t.kind) {
        case SimTerm::sine: {
            double x = reference_phase(k, cycles, t.shape) * 4096;
            std::size_t index = static_cast<std::size_t>(x);
            if (index >= 4096) index = 4095;
            double fraction = x - static_cast<double>(index);
            double low = reference_table[index], high = reference_table[index + 1];
            sum += t.offset + t.amplitude * (low + fraction * (high - low));
            break;
        }
        case SimTerm::square:
            sum += t.offset + (reference_phase(k, cycles, 0.0) < t.shape ? t.amplitude : -t.amplitude);
            break;
        case SimTerm::triangle: {
            double p = reference_phase(k, cycles, 0.0);
            sum += t.offset + t.amplitude * (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
            break;
        }
        case SimTerm::ramp:
            sum += t.offset + t.amplitude * (2.0 * reference_phase(k, cycles, 0.0) - 1.0);
            break;
        case SimTerm::constant:
            sum += t.amplitude;
            break;
        case SimTerm::noise: {
            uint64_t seed = reference_mix(t.seed ^ (static_cast<uint64_t>(channel) << 56));
            double u = static_cast<double>(reference_mix(seed + k) >> 11) * 0x1.0p-53;
            sum += t.amplitude * (2.0 * u - 1.0);
            break;
        }
        case SimTerm::steps: {
            uint64_t step = k / t.every;
            if (t.levels > 0) step %= t.levels;
            sum += t.offset + t.amplitude * static_cast<double>(step);
            break;
        }
        case SimTerm::replay:
            sum += (*t.recorded)[static_cast<std::size_t>(k % t.recorded->size())];
            break;
        }
    }
    return sum;
}

int16_t reference_sample(const SimChannelSignal& signal, double sum, uint64_t k) {
    double rounded = std::floor(sum + 0.5);
    if (!(rounded <= 32767)) rounded = 32767;
    if (rounded < -32767) rounded = -32767;
    int16_t sample = static_cast<int16_t>(rounded);
    const SimBurst& b = signal.burst;
    if (b.every != 0 && k % b.every >= b.every - b.length) {
        int sign = b.sign != 0 ? b.sign : ((k / b.every) % 2 == 0 ? 1 : -1);
        sample = sign > 0 ? 32767 : -32767;
    }
    return sample;
}

// --- Helpers -----------------------------------------------------------------

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

SimChannelSignal parsed_signal(const std::string& text) {
    SimChannelSignal signal;
    std::string error;
    EXPECT_TRUE(parse_channel_signal(text, 1, signal, error)) << text << ": " << error;
    return signal;
}

// Generates `count` samples from `first` into every third place and compares
// samples, sums and the over-/underflow report with the reference.
::testing::AssertionResult generate_matches_reference(const SimChannelSignal& signal, int channel, double interval,
                                                      uint64_t first, std::size_t count) {
    const SimChannelGenerator generator(signal, channel, interval);
    constexpr std::size_t stride = 3;
    std::vector<int16_t> out(count * stride, 12345);
    std::vector<double> scratch(count, -7.0);
    const bool limited = generator.generate(first, count, out.data(), stride, scratch.data());
    bool any_limit = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double sum = reference_sum(signal, channel, interval, first + i);
        const int16_t sample = reference_sample(signal, sum, first + i);
        any_limit = any_limit || sample == 32767 || sample == -32767;
        if (out[i * stride] != sample || std::memcmp(&scratch[i], &sum, sizeof sum) != 0) {
            return ::testing::AssertionFailure()
                   << "sample " << first + i << ": " << out[i * stride] << " (" << number(scratch[i]) << ") instead of "
                   << sample << " (" << number(sum) << ")";
        }
        if (out[i * stride + 1] != 12345 || out[i * stride + 2] != 12345)
            return ::testing::AssertionFailure() << "other places changed at row " << i;
    }
    if (limited != any_limit) return ::testing::AssertionFailure() << "over-/underflow report " << limited;
    return ::testing::AssertionSuccess();
}

// Signals with every kind of term, offsets, phases, clipping at both limits,
// NaN phases, bursts of each sign, noise with and without seeds.
const char* const signal_texts[] = {
    "sine(100,1,1000)",
    "sine(1000,50)+noise(30)",
    "sine(2000,1000)+noise(30)",
    "sine(40000,3)",
    "sine(30000,777,10000,33)",
    "sine(100,1,0,-90)",
    "sine(5,1e305)",
    "square(100,1e305)+burst(9,2,1)", // NaN phases of the other waveforms
    "triangle(100,1e305)+ramp(3,-1e305)",
    "sine(-250.5,12345.678,-3.25,359.9)",
    "noise(32767)",
    "noise(5,77)+noise(5,78)",
    "noise(40000,3)+const(-20000)",
    "noise(0.5)",
    "const(3)+burst(4,1)",
    "sine(100,7)+burst(10,3,-1)",
    "noise(100)+burst(1000,999,1)",
    "const(32767)+burst(7,7)",
    "square(1000,10)+noise(2)",
    "square(20000,333,20000,0.1)",
    "square(5,3,0,0)+square(5,3,0,1)",
    "triangle(500,3,7)+sine(3,9)",
    "triangle(40000,1000,-1)",
    "ramp(10,2)+steps(1,7,5)",
    "ramp(50000,4999.5,0.5)",
    "ramp(10.3,2,0.1)+sine(3.7,9,0.3,10)",
    "steps(-1000,13)+const(32000)",
    "steps(0.5,3,0)",
    "constant(-32768.5)",
    "const(-0.5)",
    "const(0.49999999999999994)",
    "sine(-5,1,-0)+noise(-3)", // terms of -0.0: the sums must start at +0.0
    "noise(3.3)+sine(7.5,13,0.25)+noise(0.7,5)",
    "sine(1,1)+sine(2,2)+sine(3,3)+square(4,4)+triangle(5,5)+ramp(6,6)+noise(7)+steps(8,9)",
};

TEST(SimReference, GenerateMatchesTheReferenceForEveryKindOfSignal) {
    // Lengths around the AVX2 width and any internal chunk size.
    constexpr std::size_t counts[] = {1, 3, 4, 255, 256, 257, 1023, 1024, 1025, 5003};
    for (const char* text : signal_texts) {
        SCOPED_TRACE(text);
        const SimChannelSignal signal = parsed_signal(text);
        for (double interval : {1e-6, 1.0 / 7 * 1e-4, 0.1}) {
            for (uint64_t first : {uint64_t{0}, uint64_t{5}, uint64_t{99999}, uint64_t{1} << 40}) {
                for (std::size_t count : counts) {
                    ASSERT_TRUE(generate_matches_reference(signal, 6, interval, first, count))
                        << "interval " << number(interval) << ", first " << first << ", count " << count;
                }
            }
        }
    }
}

// Where sample counters stop being exact in double (2^53) and at the end of
// the counter, a block must match too.
TEST(SimReference, GenerateMatchesNearTheLimitsOfTheCounter) {
    const uint64_t border = uint64_t{1} << 53;
    for (const char* text : {"sine(1000,50,3,45)+noise(30)", "square(100,3)+ramp(5,7)+steps(2,1000,4)"}) {
        SCOPED_TRACE(text);
        const SimChannelSignal signal = parsed_signal(text);
        for (uint64_t first : {border - 1000, border - 2, border, border + 5, ~uint64_t{0} - 1100}) {
            ASSERT_TRUE(generate_matches_reference(signal, 2, 1e-6, first, 1100)) << first;
        }
    }
}

TEST(SimReference, RandomSignalsMatch) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> amplitude(0.0, 50000.0);
    std::uniform_real_distribution<double> offset(-40000.0, 40000.0);
    std::uniform_real_distribution<double> frequency_exponent(-3.0, 6.0);
    std::uniform_real_distribution<double> phase(-720.0, 720.0);
    const char* periodic[] = {"sine", "square", "triangle", "ramp"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int terms = 1 + static_cast<int>(random() % 3);
        for (int t = 0; t < terms; ++t) {
            if (!text.empty()) text += "+";
            const std::string kind = periodic[random() % 4];
            const double a = amplitude(random);
            const double f = std::pow(10.0, frequency_exponent(random));
            const double o = offset(random);
            text += kind + "(" + number(a) + "," + number(f) + "," + number(o);
            if (kind == "sine") {
                text += ',';
                text += number(phase(random));
            }
            text += ')';
        }
        if (round % 2 == 0)
            text += "+noise(" + number(amplitude(random) / 10.0) + "," + std::to_string(random() % 1000) + ")";
        if (round % 5 == 0) text += "+burst(" + std::to_string(2 + random() % 5000) + ",1," + "0)";
        SCOPED_TRACE(text);
        const SimChannelSignal signal = parsed_signal(text);
        const uint64_t first = random() % (uint64_t{1} << 45);
        ASSERT_TRUE(
            generate_matches_reference(signal, 1 + static_cast<int>(random() % 10), 1e-6, first, 1 + random() % 3000));
    }
}

// --- Through the driver ------------------------------------------------------

// Streams `spec` on `channels` in fast pacing, fetching with the rooms in
// turn, and compares every row and overflow mask with the reference.
void expect_fetches_match(const std::string& spec_text, std::vector<int32_t> channels, uint32_t block_us,
                          uint32_t samples_per_block, const std::vector<uint32_t>& rooms, uint64_t total) {
    SCOPED_TRACE(spec_text);
    SimSpec spec;
    std::string error;
    ASSERT_TRUE(parse_sim_spec(spec_text, spec, error)) << error;
    ASSERT_TRUE(drdaq_sim::configure(spec_text, error)) << error;
    int16_t handle = 0;
    ASSERT_EQ(drdaq_sim::open_unit(&handle), 0);
    uint32_t granted = block_us;
    ASSERT_EQ(drdaq_sim::set_interval(handle, &granted, samples_per_block, channels.data(),
                                      static_cast<int16_t>(channels.size())),
              0);
    const double interval = static_cast<double>(granted) / samples_per_block * 1e-6;
    ASSERT_EQ(drdaq_sim::run(handle, 1000000, 2), 0);
    const std::size_t stride = channels.size();
    uint64_t k = 0;
    for (std::size_t fetch = 0; k < total; ++fetch) {
        const uint32_t room = rooms[fetch % rooms.size()];
        std::vector<int16_t> buffer(std::size_t{room} * stride + 1, -1234);
        uint32_t rows = room;
        uint16_t mask = 0;
        ASSERT_EQ(drdaq_sim::get_values(handle, buffer.data(), &rows, &mask, nullptr), 0);
        ASSERT_EQ(rows, room);
        ASSERT_EQ(buffer[std::size_t{room} * stride], -1234) << "wrote past the room";
        uint16_t expected_mask = 0;
        for (uint32_t r = 0; r < rows; ++r, ++k) {
            for (std::size_t position = 0; position < stride; ++position) {
                const int channel = channels[position];
                const SimChannelSignal& signal = spec.channels[static_cast<std::size_t>(channel - 1)];
                const int16_t expected = reference_sample(signal, reference_sum(signal, channel, interval, k), k);
                if (expected == 32767 || expected == -32767) expected_mask |= static_cast<uint16_t>(1u << position);
                ASSERT_EQ(buffer[r * stride + position], expected)
                    << "sample " << k << " of channel " << channel << " (fetch " << fetch << ")";
            }
        }
        ASSERT_EQ(mask, expected_mask) << "fetch " << fetch;
    }
    drdaq_sim::close_unit(handle);
}

TEST(SimReference, FetchesOfTheBenchSignalsMatchRowByRow) {
    // The realistic bench at 1 us, fetched in whole blocks and odd pieces.
    expect_fetches_match("fast; all=sine(1000,50)+noise(30); ch2=sine(2000,1000)+noise(30)",
                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100000, 100000, {100000, 1, 4097, 511, 3}, 210000);
    // The quiet default and a partial, reordered channel list.
    expect_fetches_match("fast", {7, 2, 9}, 100000, 100000, {1000, 255, 257}, 5000);
}

TEST(SimReference, FetchesOfMixedSignalsMatchRowByRow) {
    TempFolder folder("sim_reference");
    const std::string recording = folder.write("replay.tsv", "1\t-30000\n2\t5\nx\t7\n3\t32767\n4.5\t-2.5\n");
    const std::string spec =
        "fast; seed=9; all=noise(40000)+sine(3000,1234.5,0,90);"
        "ch1=sine(40000,50)+burst(1000,3);"
        "ch2=square(20000,7,100,0.3)+noise(10,3);"
        "ch3=triangle(33000,11)+burst(977,5,-1);"
        "ch4=ramp(32767.5,13,0.5)+steps(100,999,7);"
        "ch5=replay(" +
        recording + ",2)+replay(" + recording +
        ",1);"
        "ch6=const(-32767.5)+noise(1);"
        "ch8=steps(7,3)+const(-32000)";
    // Sample intervals of 1 us, an odd fraction and 1 ms; rooms across chunk sizes.
    expect_fetches_match(spec, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100000, 100000, {513, 1, 100000, 7}, 120000);
    expect_fetches_match(spec, {10, 5, 1, 8}, 100000, 700, {3, 2048, 1025}, 20000);
    expect_fetches_match(spec, {4}, 1000, 1, {1, 2, 3}, 3000);
}

} // namespace
