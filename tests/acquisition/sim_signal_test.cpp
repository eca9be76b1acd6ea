// Signals and the signal grammar of the simulated unit.
#include "measure/acquisition/simulator/sim_spec.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

namespace {

// The channel number goes into the spec text and into the generator, while spec.channels counts
// from zero, hence the minus one. EXPECT is used because gtest's ASSERT macros need a void
// function, so a rejected signal records a failure with its error text and the helper still
// returns a generator.
SimChannelGenerator generator_for(const std::string& signal, double sample_interval = 0.001, int channel = 1) {
    SimSpec spec;
    std::string error;
    EXPECT_TRUE(parse_sim_spec("ch" + std::to_string(channel) + "=" + signal, spec, error)) << error;
    return SimChannelGenerator(spec.channels[channel - 1], channel, sample_interval);
}

// k is a sample index, not a time. Worked rows from the table: square(1000,10,5,0.25) is high for
// the first 25 of its 100 samples, so k=24 gives 5+1000 and k=26 gives 5-1000. steps(5,3,2) at k=6
// has made 6/3=2 steps, which wraps to 0. burst(10,2) covers the last two samples of each ten and
// changes sign from one burst to the next unless a third argument fixes the sign.
struct ExactCase {
    const char* signal;
    uint64_t k;
    int expected;
};

// 1 ms samples: a 10 Hz signal has a period of 100 samples.
const ExactCase exact_cases[] = {
    {"square(1000,10)", 0, 1000},
    {"square(1000,10)", 49, 1000},
    {"square(1000,10)", 51, -1000},
    {"square(1000,10,5,0.25)", 24, 1005},
    {"square(1000,10,5,0.25)", 26, -995},
    {"triangle(1000,10)", 0, -1000},
    {"triangle(1000,10)", 25, 0},
    {"triangle(1000,10)", 50, 1000},
    {"triangle(1000,10)", 75, 0},
    {"triangle(1000,10,-20)", 150, 980},
    {"ramp(1000,10)", 0, -1000},
    {"ramp(1000,10)", 50, 0},
    {"ramp(1000,10)", 99, 980},
    {"ramp(1000,10)", 101, -980},
    {"sine(1000,10,100,90)", 0, 1100},
    {"sine(1000,10)", 25, 1000},
    {"sine(1000,10)", 75, -1000},
    {"const(-7.4)", 5, -7},
    {"const(7.5)", 5, 8},
    {"constant(12)", 0, 12},
    {"const(40000)", 0, 32767},
    {"const(-40000)", 0, -32767},
    {"steps(5,3)", 2, 0},
    {"steps(5,3)", 3, 5},
    {"steps(5,3)", 9, 15},
    {"steps(5,3,2)", 6, 0},
    {"steps(-100,10,0)", 25, -200},
    {"const(100)+steps(5,3)", 3, 105},
    {"const(30000)+const(5000)", 0, 32767},
    {"const(10)+burst(10,2)", 7, 10},
    {"const(10)+burst(10,2)", 8, 32767},
    {"const(10)+burst(10,2)", 9, 32767},
    {"const(10)+burst(10,2)", 10, 10},
    {"const(10)+burst(10,2)", 18, -32767},
    {"const(10)+burst(10,2,-1)", 8, -32767},
    {"const(10)+burst(10,2,1)", 18, 32767},
};

TEST(SimSignal, GivesTheExactValueOfEverySignalKind) {
    // EXPECT lets the loop go on after a wrong value, so one run shows the whole set of failing
    // rows, each named by its signal and k.
    for (const ExactCase& c : exact_cases)
        EXPECT_EQ(generator_for(c.signal).value(c.k), c.expected) << c.signal << " at k=" << c.k;
}

TEST(SimSignal, SineFollowsTheFormulaWithinOneStep) {
    SimChannelGenerator sine = generator_for("sine(12000,7,300,30)", 0.0001);
    // 5000 samples of 0.1 ms are half a second, or 3.5 periods at 7 Hz. The stride of 7 saves time
    // and still visits all parts of the wave.
    for (uint64_t k = 0; k < 5000; k += 7) {
        double t = static_cast<double>(k) * 0.0001;
        // The phase argument is in degrees, so 30 becomes 30/360 of a cycle and k=0 gives
        // 300+12000*sin(30 degrees)=6300. The peak of 12300 stays below 32767, so clamping plays
        // no part here.
        double exact = 300 + 12000 * std::sin(2 * std::numbers::pi * (7 * t + 30.0 / 360.0));
        // A tolerance of one step leaves room for the conversion to a whole number.
        EXPECT_NEAR(sine.value(k), exact, 1.0) << "k=" << k;
    }
}

TEST(SimSignal, NoiseIsBoundedSeededAndDiffersBetweenChannels) {
    SimChannelGenerator first = generator_for("noise(50,7)");
    SimChannelGenerator again = generator_for("noise(50,7)");
    SimChannelGenerator other_seed = generator_for("noise(50,8)");
    // Same seed as the first generator, so only the channel number can make the two sequences
    // differ.
    SimChannelGenerator other_channel = generator_for("noise(50,7)", 0.001, 2);
    std::set<int> seen;
    int same_as_other_seed = 0, same_as_other_channel = 0;
    for (uint64_t k = 0; k < 2000; ++k) {
        int16_t v = first.value(k);
        EXPECT_LE(std::abs(v), 50);
        // Two separately built generators must agree at each k, which makes noise repeatable from
        // the spec text alone.
        EXPECT_EQ(v, again.value(k));
        // The comparison adds 0 or 1. With 101 possible values, unrelated sequences would agree by
        // chance about 2000/101, or 20 times, so the limit of 100 below leaves ample room.
        same_as_other_seed += v == other_seed.value(k);
        same_as_other_channel += v == other_channel.value(k);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 90u); // spread over the whole range
    EXPECT_LT(same_as_other_seed, 100);
    EXPECT_LT(same_as_other_channel, 100);
}

TEST(SimSignal, SeedItemIsTheDefaultOfNoiseWithoutSeed) {
    SimSpec with_item, explicit_seed;
    std::string error;
    // The seed item stands after the noise that uses it, so the default has to reach signals that
    // were written earlier in the text.
    ASSERT_TRUE(parse_sim_spec("ch1=noise(100);seed=42", with_item, error)) << error;
    ASSERT_TRUE(parse_sim_spec("ch1=noise(100,42)", explicit_seed, error)) << error;
    // Both generators are given channel 1, because noise also depends on the channel and would
    // differ otherwise.
    SimChannelGenerator a(with_item.channels[0], 1, 0.001), b(explicit_seed.channels[0], 1, 0.001);
    for (uint64_t k = 0; k < 100; ++k)
        EXPECT_EQ(a.value(k), b.value(k));
}

TEST(SimSignal, ChannelsWithoutSignalAreQuietAndDistinct) {
    SimSpec spec;
    std::string error;
    ASSERT_TRUE(parse_sim_spec("ch2=const(5)", spec, error)) << error;
    // Channels left out of the spec still give a signal, centred on 1000 times their number. The
    // tolerance of 100.5 keeps these bands apart: channel 3 stays within 2899.5 to 3100.5, well
    // away from channel 4.
    for (int channel = 1; channel <= sim_channel_count; ++channel) {
        SimChannelGenerator g(spec.channels[channel - 1], channel, 0.001);
        for (uint64_t k = 0; k < 1000; k += 10) {
            if (channel == 2)
                EXPECT_EQ(g.value(k), 5);
            else
                EXPECT_NEAR(g.value(k), 1000 * channel, 100.5) << "channel " << channel;
        }
    }
}

TEST(SimSignal, AllSetsEveryChannelAndLaterItemsOverride) {
    SimSpec spec;
    std::string error;
    // Order matters here: all comes first and ch4 then replaces its value for one channel.
    ASSERT_TRUE(parse_sim_spec("all=const(1); ch4=const(4)", spec, error)) << error;
    for (int channel = 1; channel <= sim_channel_count; ++channel)
        EXPECT_EQ(SimChannelGenerator(spec.channels[channel - 1], channel, 0.001).value(0), channel == 4 ? 4 : 1);
}

TEST(SimSignal, GenerateWritesStridedAndReportsOverflow) {
    SimChannelGenerator g = generator_for("const(3)+burst(4,1)");
    // Room for four rows of two interleaved channels. The stride of 2 used below puts sample i at
    // out[2*i].
    int16_t out[8] = {};
    // One scratch place for each sample of the longest call below, which asks for four.
    double scratch[4];
    // Samples 0 to 2 come before the burst, which takes the last sample of each four, so the call
    // reports no overflow.
    EXPECT_FALSE(g.generate(0, 3, out, 2, scratch));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[1], 0); // the other channel's places stay untouched
    // Asking for one more sample brings in k=3, the burst sample. The return value turns true and
    // the clamped 32767 lands in out[6].
    EXPECT_TRUE(g.generate(0, 4, out, 2, scratch));
    EXPECT_EQ(out[6], 32767);
}

class SimReplay : public ::testing::Test {
protected:
    void SetUp() override {}

    // Binary mode keeps the line ends as the test wrote them, which matters for the \r\n files.
    // The stream is a temporary, so it is closed before the path is returned and the parser finds
    // a complete file.
    std::string write(const std::string& name, const std::string& text) {
        std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Must stay declared before dir, since members are initialised in declaration order and dir is
    // taken from this one.
    TempFolder temp_{"sim_replay"};
    const std::filesystem::path dir = temp_.path();
};

TEST_F(SimReplay, ReplaysAColumnOfARawDataFileAndLoops) {
    // Two channels, a block of three rows with its block line, then a second block.
    std::string path = write("raw, data.txt",
                             "512\t-3\t\r\n515\t-1\t\r\n"
                             "511\t0\t0.000000 \t0.100213 \t1 \t1 \t3 \t last line of block\r\n"
                             "\r\n600\t1\t0.100213 \t0.2 \t2 \t2 \t1 \t last line of block\r\n");
    // The file name holds a comma and a space and is not quoted, so the path must be read whole,
    // with only the last argument taken as the column.
    SimChannelGenerator first = generator_for("replay(" + path + ",1)");
    SimChannelGenerator second = generator_for("replay(" + path + ", 2) + const(10)");
    // The two blocks give four rows: the row that also carries the block line counts, the blank
    // line does not. k=4 therefore wraps round to the first row.
    const int column1[] = {512, 515, 511, 600, 512};
    // The column holds -3, -1, 0 and 1, each raised by the added const(10).
    const int column2[] = {7, 9, 10, 11, 7};
    for (uint64_t k = 0; k < 5; ++k) {
        EXPECT_EQ(first.value(k), column1[k]) << k;
        EXPECT_EQ(second.value(k), column2[k]) << k;
    }
}

TEST_F(SimReplay, SkipsLinesWithoutANumberThere) {
    std::string path = write("plain.tsv", "time\tvalue\n0.1\t5\n0.2\n0.3\tx\n0.4\t-6.6\n");
    // Here the path is in quotes. In column 2 the heading, the short line and the x are passed
    // over, which leaves 5 and -6.6. The latter rounds to -7, and k=2 starts again at 5.
    SimChannelGenerator g = generator_for("replay(\"" + path + "\",2)");
    EXPECT_EQ(g.value(0), 5);
    EXPECT_EQ(g.value(1), -7);
    EXPECT_EQ(g.value(2), 5);
}

TEST_F(SimReplay, ReportsMissingFileAndEmptyColumn) {
    std::string path = write("one.tsv", "1\t2\n");
    SimSpec spec;
    std::string error;
    // The file is read while the spec is parsed, so a missing file or column shows up as a parse
    // error and not later during sampling.
    EXPECT_FALSE(parse_sim_spec("ch1=replay(" + (dir / "absent.tsv").string() + ",1)", spec, error));
    EXPECT_NE(error.find("absent.tsv"), std::string::npos) << error;
    EXPECT_FALSE(parse_sim_spec("ch1=replay(" + path + ",3)", spec, error));
    EXPECT_NE(error.find("column 3"), std::string::npos) << error;
}

TEST(SimSpecGrammar, ReadsOptionsAndFaults) {
    SimSpec spec;
    std::string error;
    // Spaces around items are accepted, and the text mixes plain flags, decimal and hexadecimal
    // numbers and comma lists.
    ASSERT_TRUE(
        parse_sim_spec(" fast ; samples=500; open_fail; interval_fail=7; run_fail=0x10; stop_fail;"
                       "close_fail=5; never_ready; fetch_fail_at=3,5; fetch_fail_every=4;"
                       "fetch_fail_status=77; overflow_at=2; overflow_mask=0x5; single_overflow=2,10;"
                       "unplug_after=1000; unplug_status=9; grant_us=120000",
                       spec, error))
        << error;
    EXPECT_EQ(spec.pacing, SimSpec::fast);
    EXPECT_TRUE(spec.has_sample_limit);
    EXPECT_EQ(spec.sample_limit, 500u);
    const SimFaults& f = spec.faults;
    // open_fail and stop_fail were given without a value, and each falls back to a default status
    // of its own.
    EXPECT_EQ(f.open_status, sim_status_not_found);
    EXPECT_EQ(f.interval_status, 7);
    EXPECT_EQ(f.run_status, 16);
    EXPECT_EQ(f.stop_status, sim_status_fault);
    EXPECT_EQ(f.close_status, 5);
    EXPECT_TRUE(f.never_ready);
    EXPECT_EQ(f.fetch_fail_at, (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(f.fetch_fail_every, 4u);
    EXPECT_EQ(f.fetch_fail_status, 77);
    EXPECT_EQ(f.overflow_at, (std::vector<uint64_t>{2}));
    EXPECT_EQ(f.overflow_mask, 5);
    // Channel numbers start at 1 and bits at 0, so channels 2 and 10 become bits 1 and 9.
    EXPECT_EQ(f.single_overflow_channels, (1u << 1) | (1u << 9));
    EXPECT_TRUE(f.unplug);
    EXPECT_EQ(f.unplug_after, 1000u);
    EXPECT_EQ(f.unplug_status, 9);
    EXPECT_EQ(f.grant_us, 120000u);

    // The same spec object is parsed into again on purpose: an empty text must bring back the
    // defaults and keep nothing of the options set above.
    ASSERT_TRUE(parse_sim_spec("", spec, error));
    EXPECT_EQ(spec.pacing, SimSpec::real_time);
    EXPECT_FALSE(spec.has_sample_limit);
    EXPECT_EQ(spec.faults.open_status, 0);
}

TEST(SimSpecGrammar, RejectsBadSpecificationsWithAReason) {
    // Only a fragment of the message is compared, so the wording around it may change freely.
    struct BadCase {
        const char* spec;
        const char* reason_contains;
    };
    const BadCase cases[] = {
        {"ch1=sine(1)", "sine takes 2 to 4"},
        {"ch1=wobble(1)", "unknown signal 'wobble'"},
        {"ch11=const(1)", "unknown item 'ch11'"},
        {"ch0=const(1)", "unknown item 'ch0'"},
        {"ch1=const(x)", "'x' is not a number"},
        {"ch1=const(1)+", "is not name(arguments)"},
        {"ch1=", "needs a signal"},
        {"ch1=square(1,1,0,2)", "duty"},
        {"ch1=burst(10,11)", "length"},
        {"ch1=burst(10,1)+burst(5,1)", "only one burst"},
        {"ch1=steps(1,0)", "every"},
        {"pace=slow", "real or fast"},
        {"samples=-1", "samples"},
        {"fetch_fail_at=0", "call numbers"},
        {"overflow_mask=0x10000", "16-bit"},
        {"single_overflow=11", "channels 1 to 10"},
        {"open_fail=0", "bad status"},
        {"grant_us=0", "positive"},
        {"never_ready=1", "takes no value"},
        {"=3", "has no name"},
        {"bogus", "unknown item 'bogus'"},
    };
    for (const BadCase& c : cases) {
        // Fresh for each case, so that a message left from an earlier case cannot satisfy the
        // search.
        SimSpec spec;
        std::string error;
        EXPECT_FALSE(parse_sim_spec(c.spec, spec, error)) << c.spec;
        EXPECT_NE(error.find(c.reason_contains), std::string::npos) << c.spec << " -> " << error;
    }
}

} // namespace
