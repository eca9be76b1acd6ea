// The simulated unit's block generation against its one-sample path: a
// fetch of many samples (worked four at a time where the processor can)
// must give every sample, and the sum of its terms before rounding, exactly
// as a fetch of that sample alone does, for every kind of term, at any
// start, length and stride.
#include "measure/acquisition/simulator/sim_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

SimChannelGenerator generator_for(const std::string& text, int channel, double sample_interval) {
    SimChannelSignal signal;
    std::string error;
    EXPECT_TRUE(parse_channel_signal(text, 1, signal, error)) << text << ": " << error;
    return SimChannelGenerator(signal, channel, sample_interval);
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Generates `count` samples from `first` with a stride of 3 and compares each with value(k).
::testing::AssertionResult block_matches_single_samples(const SimChannelGenerator& generator, uint64_t first,
                                                        std::size_t count) {
    constexpr std::size_t stride = 3;
    std::vector<int16_t> out(count * stride, 12345);
    std::vector<double> scratch(count);
    const bool limited = generator.generate(first, count, out.data(), stride, scratch.data());
    bool any_limit = false;
    for (std::size_t i = 0; i < count; ++i) {
        // One sample alone, and the sum of its terms before rounding, which
        // shows a difference in the last bit that the rounding would hide.
        int16_t expected = 0;
        double expected_sum = 0.0;
        generator.generate(first + i, 1, &expected, 1, &expected_sum);
        any_limit = any_limit || expected == sim_overflow_value || expected == sim_underflow_value;
        if (out[i * stride] != expected || std::memcmp(&scratch[i], &expected_sum, sizeof(double)) != 0) {
            return ::testing::AssertionFailure()
                   << "sample " << first + i << ": " << out[i * stride] << " (" << number(scratch[i]) << ") instead of "
                   << expected << " (" << number(expected_sum) << ")";
        }
        if (generator.value(first + i) != expected) return ::testing::AssertionFailure() << "value() differs";
        if (out[i * stride + 1] != 12345 || out[i * stride + 2] != 12345) {
            return ::testing::AssertionFailure() << "other channels' places changed at row " << i;
        }
    }
    if (limited != any_limit) return ::testing::AssertionFailure() << "over/underflow report " << limited;
    return ::testing::AssertionSuccess();
}

TEST(SimGenerateWide, FixedSignalsMatchSampleBySample) {
    const char* signals[] = {
        "sine(100,1,1000)",        // the quiet signal of channel 1
        "sine(1000,50)+noise(30)", // the realistic bench
        "sine(2000,1000)+noise(30)",
        "sine(40000,3)",     // beyond the limits both ways
        "sine(100,1,0,-90)", // a negative phase
        "sine(5,1e305)",     // the phase overflows: NaN
        "noise(32767)",
        "noise(5,77)",
        "const(3)+burst(4,1)",
        "sine(100,7)+burst(10,3,-1)",
        "square(1000,10)+noise(2)",
        "triangle(500,3,7)+sine(3,9)",
        "ramp(10,2)+steps(1,7,5)",
        "ramp(10.3,2,0.1)+sine(3.7,9,0.3,10)",
        "noise(3.3)+sine(7.5,13,0.25)+noise(0.7,5)",
    };
    for (const char* text : signals) {
        SCOPED_TRACE(text);
        for (double interval : {1e-6, 1e-3, 0.1}) {
            const SimChannelGenerator generator = generator_for(text, 4, interval);
            for (uint64_t first : {uint64_t{0}, uint64_t{1}, uint64_t{99999}, uint64_t{1} << 40}) {
                for (std::size_t count :
                     {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, std::size_t{1000}}) {
                    ASSERT_TRUE(block_matches_single_samples(generator, first, count)) << first << " " << count;
                }
            }
        }
    }
}

// Around 2^53 the sample counter stops being exact in double; blocks across
// that border must still match.
TEST(SimGenerateWide, CountersNearTheLimitOfDoublesMatch) {
    const SimChannelGenerator generator = generator_for("sine(1000,50,3,45)+noise(30)", 2, 1e-6);
    const uint64_t border = uint64_t{1} << 53;
    for (uint64_t first : {border - 1000, border - 2, border, border + 5, ~uint64_t{0} - 600}) {
        ASSERT_TRUE(block_matches_single_samples(generator, first, 503)) << first;
    }
}

TEST(SimGenerateWide, RandomSinesAndNoiseMatch) {
    std::mt19937_64 random(4711);
    std::uniform_real_distribution<double> amplitude(0.0, 50000.0);
    std::uniform_real_distribution<double> offset(-40000.0, 40000.0);
    std::uniform_real_distribution<double> frequency_exponent(-3.0, 6.0);
    std::uniform_real_distribution<double> phase(-720.0, 720.0);
    for (int round = 0; round < 300; ++round) {
        const double frequency = std::pow(10.0, frequency_exponent(random));
        std::string text = "sine(" + number(amplitude(random)) + "," + number(frequency) + "," +
                           number(offset(random)) + "," + number(phase(random)) + ")";
        if (round % 2 == 0)
            text += "+noise(" + number(amplitude(random) / 10.0) + "," + std::to_string(random() % 1000) + ")";
        SCOPED_TRACE(text);
        const SimChannelGenerator generator = generator_for(text, 1 + static_cast<int>(random() % 10), 1e-6);
        const uint64_t first = random() % (uint64_t{1} << 45);
        ASSERT_TRUE(block_matches_single_samples(generator, first, 1 + random() % 3000));
    }
}

} // namespace
