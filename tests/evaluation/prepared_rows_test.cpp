// The prepared rows against the general path, on two copies of the same
// configuration fed the same rows:
// - the evaluation plan against evaluate_channels on random channel tables
//   (every kind of start value and operand, markers, unknown operations,
//   MAV sizes, frequency modes, alarms): after every row the same values,
//   averages, frequency state, alarm times and messages, bit for bit;
// - prepared print entries against the general ones on random items and
//   conditions: the same output files, byte for byte.

#include "evaluation_fixture.h"

#include "measure/analysis/channel_evaluation.h"
#include "measure/analysis/evaluation_plan.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The only time both sides see: the hooks hand it to the general evaluation and to the plan alike,
// and a test sets it before each row. With the real clock the two calls for one row could fall
// into different seconds, and the alarm times compared afterwards would differ by chance.
int64_t plan_test_now = 0;
int64_t plan_test_clock() {
    return plan_test_now;
}
void plan_test_beep(int, int) {}
// Reports 0 without starting anything and leaves the ProgramRunning argument untouched, so alarms
// have no effect outside the test process.
unsigned plan_test_program(const std::string&, ProgramRunning&) {
    return 0;
}
const AlarmHooks plan_test_hooks{plan_test_clock, plan_test_beep, plan_test_program};

// A second configuration with everything a context needs.
using Twin = AnalysisParts;

// Draws one reference or number for a start value or an operand, including references that miss
// the table on either side.
ValueSpec random_spec(std::mt19937& random, int table_size) {
    static const int kinds[] = {vt_actual_value, vt_moving_average, vt_frequency,
                                vt_channel_bit,  vt_plain_number,   vt_none};
    ValueSpec spec;
    spec.vt_type = kinds[random() % 6];
    // For a table of 3 the draw is 0 to 4, less one: -1 to 3, of which only 0 to 2 exist. The cast
    // to int has to come before the subtraction, since the generator's result is unsigned and 0 -
    // 1 would wrap to a huge number.
    spec.number = spec.vt_type & vt_channel_bit ? static_cast<float>(static_cast<int>(random() % (table_size + 2)) - 1)
                                                : std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
    return spec;
}

// Replaces the table by 3 to 11 random entries. Nothing is kept consistent on purpose: any entry
// may have terms, a MAV, a frequency and alarms, whatever its type and action.
void fill_random_table(Configuration& config, std::mt19937& random) {
    const int size = 3 + static_cast<int>(random() % 9);
    config.channels.assign(static_cast<std::size_t>(size), ChannelEntry());
    // Two named modes and two plain crossing levels. The test feeds whole numbers within -12 to
    // 12, so a level of 20 can only be reached by a value that was computed.
    static const float modes[] = {frequency_mode_off, frequency_mode_mav_level, 0.0f, 20.0f};
    static const int counts[] = {frequency_count_adaptive, 0, 3, 5};
    for (ChannelEntry& entry : config.channels) {
        entry.type = static_cast<int>(random() % 4);
        entry.action = static_cast<int>(random() % 2);
        entry.start_value = random_spec(random, size);
        // None to three terms. The braces fix the order of the two draws, operation first and
        // operand second; as function arguments they could be drawn in either order.
        for (int t = static_cast<int>(random() % 4); t > 0; --t)
            entry.functions.push_back(FunctionTerm{static_cast<int>(random() % 7), random_spec(random, size)});
        // Zero stands here twice, so two entries in seven have no MAV on average. The window below
        // is set only where there is one.
        static const int sizes[] = {0, 0, 1, 2, 3, 5, 8};
        entry.mav_size = sizes[random() % 7];
        if (entry.mav_size > 0) entry.mav_window = static_cast<uint32_t>(entry.mav_size);
        entry.frequency_mode = modes[random() % 4];
        entry.frequency_count = counts[random() % 4];
        entry.frequency_factor = random() % 2 ? 0.00001f : 100.0f;
        for (int a = static_cast<int>(random() % 3); a > 0; --a) {
            MavAlarm alarm;
            // One of -1, 0 and 1; again the cast comes before the subtraction because the draw is
            // unsigned.
            alarm.direction = static_cast<int>(random() % 3) - 1;
            alarm.threshold = std::uniform_real_distribution<double>(-20.0, 20.0)(random);
            alarm.actions = 2;
            alarm.min_seconds = static_cast<int>(random() % 3);
            entry.alarms.push_back(alarm);
        }
    }
}

// Bit for bit, except that any two NaNs match: which NaN an operation on
// two of them keeps depends on the operand order the compiler picks.
bool same_bits(double a, double b) {
    // Comparing bytes is stricter than ==: 0.0 and -0.0 are equal to == but differ here, and they
    // can print differently.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_bits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares size, fill, write position and running sum. The sum must match in its last bit, so both
// sides have to add and remove samples in the same order; rounding would show a different order.
void expect_same_average(const MovingAverage& a, const MovingAverage& b) {
    EXPECT_EQ(a.capacity(), b.capacity());
    EXPECT_EQ(a.count(), b.count());
    EXPECT_EQ(a.position(), b.position());
    EXPECT_TRUE(same_bits(a.sum(), b.sum())) << a.sum() << " " << b.sum();
}

// Compares the live state of two streams after a row. The ASSERT ends only this function, not the
// test that called it, which is why the callers look at HasFailure() themselves.
void expect_same_tables(const StreamState& a, const StreamState& b) {
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "channel " << i);
        const ChannelRun& x = a.channels[i];
        const ChannelRun& y = b.channels[i];
        EXPECT_TRUE(same_bits(x.value, y.value)) << x.value << " " << y.value;
        expect_same_average(x.mav, y.mav);
        expect_same_average(x.frequency_mav, y.frequency_mav);
        EXPECT_TRUE(same_bits(x.previous_average, y.previous_average));
        EXPECT_TRUE(same_bits(x.frequency, y.frequency));
        EXPECT_TRUE(same_bits(x.last_crossing, y.last_crossing));
        // Both lists are indexed by the length of the first, which relies on the two streams
        // having been started on the same channel table.
        for (std::size_t r = 0; r < x.alarms.size(); ++r)
            EXPECT_EQ(x.alarms[r].last_alarm_time, y.alarms[r].last_alarm_time);
    }
}

// The general side of each comparison is the fixture itself, the prepared side is a Twin made
// afresh for each table or round.
class EvaluationPlanTest : public EvaluationTest {
protected:
    // The twin gets this fixture's channel table (both streams start on it)
    // and sample interval, both logs the same debug level, and the
    // fixture's window forgets what it had.
    void mirror_into(Twin& twin) {
        // The table has to be copied before the twin's stream is started, because the stream's
        // state is made from it. Print entries are not copied.
        twin.config.channels = config.channels;
        // Starting with an empty carry drops the averages, crossings and alarm times of the table
        // before, so each table begins from the same state on both sides.
        stream = start_stream_state(config, StreamCarry{});
        twin.stream = start_stream_state(twin.config, StreamCarry{});
        twin.log.attach_events(&twin.window);
        twin.log.set_debug_level_screen(4);
        log.debug_level_max.store(3);
        twin.log.debug_level_max.store(3);
        twin.device.sample_interval = device.sample_interval;
        // The fixture's window lives through all tables of a test while the twin's is new each
        // time; without this the lists compared at the end would differ by the messages of earlier
        // tables.
        window.handed_over.clear();
    }
};

TEST_F(EvaluationPlanTest, GivesWhatTheEvaluationGivesOnRandomTables) {
    // A fixed seed repeats the same sequence in each run, so a table number in a failure can be
    // found again with the same standard library.
    std::mt19937 random(17);
    for (int table = 0; table < 300; ++table) {
        SCOPED_TRACE(testing::Message() << "table " << table);
        fill_random_table(config, random);
        Twin twin;
        mirror_into(twin);
        // Has to follow mirror_into, which replaces the stream state the plan is built on. One
        // plan then serves all rows of its table.
        EvaluationPlan plan(twin.context, twin.stream, plan_test_hooks);

        std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
        for (int row = 0; row < 200; ++row) {
            const double point = row;
            // Integer division: rows 0 to 2 are second 0, rows 3 to 5 second 1. Alarms thus meet
            // rows within the same second as well as later ones.
            plan_test_now = row / 3;
            // The smallest table has 3 entries, so channel 3 may not exist.
            for (std::size_t c = 1; c < config.channels.size() && c <= 3; ++c) {
                // Rounding to whole numbers makes repeated values and exact hits on zero frequent,
                // where a comparison with a level is most easily done differently. The channel
                // number shifts the phase, so the channels do not cross together.
                const float v = std::round(10.0f * std::sin(0.3f * row + c) + noise(random));
                stream.channels[c].value = twin.stream.channels[c].value = v;
            }
            // Hits about one row in 40, and any entry, also one without a MAV. The plan is already
            // built by then, so it must notice an average that is emptied from outside between two
            // rows.
            if (random() % 40 == 0) { // a print entry's CLEAR_MAVS
                const std::size_t c = random() % config.channels.size();
                stream.channels[c].mav.set_size(0);
                twin.stream.channels[c].mav.set_size(0);
            }
            evaluate_channels(context, stream, 0, point, plan_test_hooks);
            plan.evaluate(point);
            expect_same_tables(stream, twin.stream);
            // Stops at the first row that differs, since the state carries over and later rows
            // would mostly repeat the same failure.
            if (HasFailure()) return;
        }
        // Compares the texts and their order over all rows of the table.
        EXPECT_EQ(window.handed_over, twin.window.handed_over);
    }
}

// Tables that put every kind of step next to each other, fed `rows` rows of
// a sine with noise on channels 1 to 3 (crossings at every level, windows
// that adapt), compared after every row.
struct ChosenTable {
    const char* name;
    // Must begin by assigning the vector anew, because the fixture's table still holds the entries
    // of the table before. Lambdas without captures convert to this plain pointer.
    void (*fill)(std::vector<ChannelEntry>& channels);
};

ChannelEntry measured(int mav_size) {
    ChannelEntry entry;
    entry.type = 1;
    entry.action = 1;
    entry.mav_size = mav_size;
    if (mav_size > 0) entry.mav_window = static_cast<uint32_t>(mav_size);
    return entry;
}

// Builds on a measured entry, so the action and the MAV are set as there; only the type, the start
// value and the terms differ.
ChannelEntry computed(const char* start, std::vector<FunctionTerm> terms, int mav_size = 0) {
    ChannelEntry entry = measured(mav_size);
    entry.type = 2;
    entry.start_value = spec(start);
    entry.functions = std::move(terms);
    return entry;
}

void with_frequency(ChannelEntry& entry, float mode, int count, float factor = 0.00001f) {
    entry.frequency_mode = mode;
    entry.frequency_count = count;
    entry.frequency_factor = factor;
}

// Appends, so calling it twice gives an entry two alarms, as channel 1 of the last table has.
void with_alarm(ChannelEntry& entry, int direction, double threshold) {
    MavAlarm alarm;
    alarm.direction = direction;
    alarm.threshold = threshold;
    alarm.actions = 2;
    entry.alarms.push_back(alarm);
}

const ChosenTable chosen_tables[] = {
    {"realistic: frequencies, plain averages, computed channels of values and averages",
     [](std::vector<ChannelEntry>& channels) {
         channels.assign(1, ChannelEntry());
         for (int c = 1; c <= 3; ++c)
             channels.push_back(measured(100));
         with_frequency(channels[1], frequency_mode_mav_level, frequency_count_adaptive, 1.0f);
         with_frequency(channels[2], frequency_mode_mav_level, frequency_count_adaptive, 1.0f);
         // Entry 4 starts from av1 and takes ma2, entry 5 av2 and ma3, entry 6 av3 and ma4. The
         // last one reads the average of entry 4, which has no MAV.
         for (int c = 4; c <= 6; ++c)
             channels.push_back(computed(("av" + std::to_string(c - 3)).c_str(),
                                         {{3, spec("0.000305")}, {1, spec("ma" + std::to_string(c - 2))}}));
     }},
    {"computed channels reading later and earlier ones and themselves",
     [](std::vector<ChannelEntry>& channels) {
         channels.assign(1, ChannelEntry());
         channels.push_back(measured(1));
         channels.push_back(measured(2));
         channels.push_back(measured(7)); // odd: a row's first copy leaves first
         channels.push_back(computed("av6", {{1, spec("ma5")}, {3, spec("av4")}}));    // 4: later ones, itself
         channels.push_back(computed("av4", {{2, spec("fr1")}, {4, spec("ma3")}}, 3)); // 5: earlier, with a MAV
         channels.push_back(computed("ma5", {{5, spec("0.5")}, {1, spec("av5")}}));    // 6: a power
         channels.push_back(computed("av9", {}));                                      // 7: outside the table
         channels.push_back(computed("ma2", {{1, spec("av7")}}, 1));                   // 8: a MAV of one
         // Entry 5 takes fr1 as an operand, so entry 1 needs a frequency that changes.
         with_frequency(channels[1], 0.0f, 3);
         with_frequency(channels[3], frequency_mode_mav_level, frequency_count_adaptive);
     }},
    {"alarms with and without a frequency, terms on measured channels, intake-only entries",
     [](std::vector<ChannelEntry>& channels) {
         channels.assign(1, ChannelEntry());
         channels.push_back(measured(4));
         channels.push_back(measured(5));
         channels.push_back(measured(2));
         channels[3].functions = {{3, spec("2")}, {1, spec("ma1")}}; // a measured channel with terms
         with_alarm(channels[1], 1, 3.0);
         with_alarm(channels[1], -1, -3.0);
         with_alarm(channels[2], 1, 0.0);
         with_frequency(channels[2], 2.0f, frequency_count_adaptive, 100.0f);
         with_frequency(channels[3], frequency_mode_mav_level, 4);
         with_alarm(channels[3], -1, 1.0);
         // Has a MAV of 4 although its action is 0, so entry 5 below reads an average that gets no
         // samples.
         ChannelEntry quiet = computed("av1", {{3, spec("10")}}, 4);
         quiet.action = 0; // its start value only
         channels.push_back(quiet);
         channels.push_back(computed("av4", {{1, spec("ma4")}}, 3)); // 5: reads the intake-only one
         with_frequency(channels[5], 0.0f, 2);
         with_alarm(channels[5], 1, 2.0);
     }},
};

TEST_F(EvaluationPlanTest, GivesWhatTheEvaluationGivesOnChosenTables) {
    for (const ChosenTable& table : chosen_tables) {
        SCOPED_TRACE(table.name);
        table.fill(config.channels);
        Twin twin;
        mirror_into(twin);
        EvaluationPlan plan(twin.context, twin.stream, plan_test_hooks);
        // Seeded inside the loop, so each table is fed the same rows, whatever its place in the
        // list.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
        for (int row = 0; row < 3000; ++row) {
            // One second lasts 50 rows, so the 3000 rows cover seconds 0 to 59.
            plan_test_now = row / 50;
            for (std::size_t c = 1; c <= 3; ++c) {
                // A period is about 126 rows (2 pi / 0.05), which gives some 24 periods per table.
                // Near zero the noise of up to 3 adds further sign changes.
                const float v = std::round(8.0f * std::sin(0.05f * row + c) + noise(random));
                stream.channels[c].value = twin.stream.channels[c].value = v;
            }
            evaluate_channels(context, stream, 0, row, plan_test_hooks);
            plan.evaluate(row);
            expect_same_tables(stream, twin.stream);
            if (HasFailure()) return;
        }
        EXPECT_EQ(window.handed_over, twin.window.handed_over);
        // Two empty message lists would also be equal; this makes sure that crossings really
        // happened in each table.
        EXPECT_GT(window.messages_containing("0-crossing"), 10);
    }
}

TEST_F(EvaluationPlanTest, LeavesOutEntriesWithoutPerRowWork) {
    make_channels(5);
    channel(1).action = 1; // evaluated, but no terms and no MAV
    channel(2).action = 0;
    channel(2).mav_size = 4; // intake only: its MAV is never fed
    channel(3).type = 2;     // computed, intake only: the start value
    channel(4).action = 1;
    channel(4).functions = {FunctionTerm{9, spec("2")}}; // an unknown operation
    channel(4).mav_size = 2;
    // Entries 0, 1 and 2 need nothing per row, which leaves one step each for entries 3 and 4.
    EXPECT_EQ(EvaluationPlan(context, stream).steps(), 2u);
}

// Items of every kind: table decimals, general decimals, decimals beyond the
// line buffer, plain numbers, channels outside the table, an unknown kind.
ValueSpec random_item(std::mt19937& random) {
    static const char* const texts[] = {"av1:0",  "av2:1", "ma1:2", "ma3:3", "fr2:4",    "av3:5",     "ma2:-3",
                                        "av1:-1", "fr1:0", "av9:2", "2.5",   "-7.125:1", "av2:20000", "ma1:9"};
    // There are 14 texts, so a draw of 14 is one past their end and must be handled before the
    // array is indexed.
    const std::size_t n = random() % 15;
    if (n == 14) return ValueSpec{2.0f, 2.0f, vt_channel_bit}; // a channel, but none of the kinds
    return spec(texts[n]);
}

// Side `twin` prepared, this side not: the same rows give the same files.
TEST_F(EvaluationPlanTest, PreparedPrintEntriesWriteWhatTheGeneralOnesWrite) {
    std::mt19937 random(23);
    // Values at the edges of number formatting: 2147483647 is not representable as a float and
    // becomes 2147483648, one more than a 32-bit int holds, while -2147483648 is exact and just
    // fits. With no decimals -0.5 rounds to a negative zero.
    const float specials[] = {3e9f,
                              -2147483648.0f,
                              2147483647.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::infinity(),
                              0.001f,
                              -0.5f};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // From the second round on the entries exist already and the fixture's live values carry
        // over from the round before.
        make_channels(4);
        live(1).mav.set_size(3);
        channel(1).mav_size = 3;
        channel(1).action = 1;
        channel(2).mav_size = 2;
        live(2).mav.set_size(2);
        channel(2).action = 1;
        channel(2).frequency_mode = 0.0f;
        channel(2).frequency_count = 2;
        live(2).frequency_mav.set_size(2);
        Twin twin;
        twin.config.channels = config.channels;
        // Copies the live state with the sizes just set, so both sides start the round equal even
        // when the fixture brings values from earlier rounds.
        twin.stream.channels = stream.channels;
        twin.device.sample_interval = device.sample_interval;
        twin.run_state.set_run_state(run_streaming);
        twin.log.attach_events(&twin.window);
        twin.log.set_debug_level_screen(4);
        twin.log.debug_level_max.store(log.debug_level_max.load());
        config.prints.clear();
        stream.prints.clear();
        static const int conditions[] = {1, 1, 2, 4, 5, 6, 0, 9};
        static const int print_times[] = {0, 7, 8};
        const int entries = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < entries; ++e) {
            // Entry and run state are added together on both sides, so the same index names the
            // same entry everywhere. The cast gives the two pointers one type, which the braced
            // list needs.
            for (AnalysisParts* side : {static_cast<AnalysisParts*>(this), &twin}) {
                side->config.prints.emplace_back();
                side->stream.prints.emplace_back();
            }
            // These references hold only until the next entry is added, since growing a vector may
            // move its elements; they are taken anew for each entry.
            PrintEntry& a = config.prints.back();
            PrintEntry& b = twin.config.prints.back();
            a.condition = b.condition = conditions[random() % 8];
            // 0 to 3 serves each condition in its own way: as a channel number for 2 and 4, as a
            // distance between lines for 5 and 6.
            a.condition_value = b.condition_value = static_cast<double>(random() % 4);
            a.print_time = b.print_time = print_times[random() % 3];
            for (int i = static_cast<int>(random() % 12); i > 0; --i)
                a.values_to_file.push_back(random_item(random));
            b.values_to_file = a.values_to_file;
            a.filename = path("general_" + std::to_string(e) + ".txt");
            b.filename = path("prepared_" + std::to_string(e) + ".txt");
            work_up_data(context, a, stream.prints.back());
            work_up_data(twin.context, b, twin.stream.prints.back());
        }
        // Never passed to prepare_print_rows, which is what keeps this side on the general path.
        PrintWork general(usage);
        // Comes after the loop above, when the twin's entries are complete and their files are
        // open.
        prepare_print_rows(twin.context, twin.stream, twin.work);

        for (int row = 0; row < 120; ++row) {
            for (std::size_t c = 1; c <= 3; ++c) {
                // One value in 20 is a special one. It is drawn once and given to both sides.
                const float v = random() % 20 == 0 ? specials[random() % 7]
                                                   : std::uniform_real_distribution<float>(-5000.0f, 5000.0f)(random);
                live(static_cast<int>(c)).value = twin.stream.channels[c].value = v;
            }
            // Both sides use the general evaluation here, so a difference in the files can only
            // come from the print entries.
            evaluate_channels(context, stream, 0, row);
            evaluate_channels(twin.context, twin.stream, 0, row);
            run_print_entries(context, stream, general, block, 0, row);
            run_print_entries(twin.context, twin.stream, twin.work, block, 0, row);
        }
        // Lines may still be in the files' buffers, so both sides are closed before the files are
        // read.
        close_output_files(context, stream);
        close_output_files(twin.context, twin.stream);
        for (int e = 0; e < entries; ++e) {
            const std::string made = read_all(path("general_" + std::to_string(e) + ".txt"));
            EXPECT_EQ(made, read_all(path("prepared_" + std::to_string(e) + ".txt"))) << "entry " << e;
        }
        EXPECT_EQ(window.handed_over, twin.window.handed_over);
        window.handed_over.clear();
        // The next round uses the same names, and opening a file keeps what is in it, so lines
        // left here would end up in that round's comparison.
        for (const auto& name : directory_names())
            std::remove(path(name).c_str());
    }
}

} // namespace
