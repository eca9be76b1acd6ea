// The prepared evaluation against evaluate_channels: random channel tables
// (every kind of start value and operand, markers, unknown operations, MAV
// sizes, frequency modes, alarms), the same rows on two copies, and after
// every row the same values, averages, frequency state, alarm times and
// messages, bit for bit.

#include "evaluation_fixture.h"

#include "measure/analysis/channel_evaluation.h"
#include "measure/analysis/evaluation_plan.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Time in the test's hands: both evaluations read this one variable through the same hooks, so
// their alarm times can be compared exactly. The beep and program hooks do nothing.
int64_t plan_test_now = 0;
int64_t plan_test_clock() { return plan_test_now; }
void plan_test_beep(int, int) {}
unsigned plan_test_program(const std::string&, ProgramRunning&) { return 0; }
const AlarmHooks plan_test_hooks{plan_test_clock, plan_test_beep, plan_test_program};

// A second configuration with everything a context needs.
struct Twin {
    BlockQueue queue;
    RunState run_state;
    MessageLog log;
    RecordingPort window;
    Configuration config;
    RunCounters counters;
    DrDaqDevice device;
    std::atomic<int> request_interval_ms{100};
    AnalysisSettings settings;
    AnalysisMemory memory;
    // Declared last because it is built from the members above, which must exist first.
    AnalysisContext context{queue, run_state, log, window, config, counters, device, request_interval_ms, settings, memory};
};

ValueSpec random_spec(std::mt19937& random, int table_size) {
    static const int kinds[] = {vt_actual_value, vt_moving_average, vt_frequency, vt_channel_bit, vt_plain_number, vt_none};
    ValueSpec spec;
    spec.vt_type = kinds[random() % 6];
    // For kinds with the channel bit the number is a channel index from -1 to table_size, one step
    // outside the table at each end. With 3 channels that is -1 to 3, where only 0 to 2 exist.
    // Other kinds get a fraction between -3 and 3.
    spec.number = spec.vt_type & vt_channel_bit ? static_cast<float>(static_cast<int>(random() % (table_size + 2)) - 1)
                                                 : std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
    return spec;
}

void fill_random_table(Configuration& config, std::mt19937& random) {
    // 3 to 11 entries, entry 0 included, so channels 1 and 2 exist in every table.
    const int size = 3 + static_cast<int>(random() % 9);
    config.channels.assign(static_cast<std::size_t>(size), ChannelEntry());
    static const float modes[] = {frequency_mode_off, frequency_mode_mav_level, 0.0f, 20.0f};
    static const int counts[] = {frequency_count_adaptive, 0, 3, 5};
    for (ChannelEntry& entry : config.channels) {
        entry.type = static_cast<int>(random() % 4);
        entry.action = static_cast<int>(random() % 2);
        entry.start_value = random_spec(random, size);
        // Zero to three terms. Braces evaluate their elements from left to right, which keeps the
        // order of the random draws fixed.
        for (int t = static_cast<int>(random() % 4); t > 0; --t)
            entry.functions.push_back(FunctionTerm{static_cast<int>(random() % 7), random_spec(random, size)});
        // Zero stands twice, so about two entries in seven have no MAV.
        static const int sizes[] = {0, 0, 1, 2, 3, 5, 8};
        entry.mav_size = sizes[random() % 7];
        if (entry.mav_size > 0) entry.mav.set_size(static_cast<uint32_t>(entry.mav_size));
        entry.frequency_mode = modes[random() % 4];
        entry.frequency_count = counts[random() % 4];
        entry.frequency_factor = random() % 2 ? 0.00001f : 100.0f;
        for (int a = static_cast<int>(random() % 3); a > 0; --a) {
            MavAlarm alarm;
            alarm.direction = static_cast<int>(random() % 3) - 1;
            alarm.threshold = std::uniform_real_distribution<double>(-20.0, 20.0)(random);
            alarm.actions = 2;
            alarm.min_seconds = static_cast<int>(random() % 3);
            entry.alarms.push_back(alarm);
        }
        // The same sizing as in reset_channels: 5 for the adaptive count, otherwise the count
        // itself, which may be 0.
        entry.frequency_mav.set_size(entry.frequency_count == frequency_count_adaptive
                                         ? 5u
                                         : static_cast<uint32_t>(entry.frequency_count));
    }
}

// Bit for bit, except that any two NaNs match: which NaN an operation on
// two of them keeps depends on the operand order the compiler picks.
bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Compares the fill state as well as the sum, so a difference shows in the row where it arises,
// even while the averages still agree.
void expect_same_average(const MovingAverage& a, const MovingAverage& b) {
    EXPECT_EQ(a.capacity(), b.capacity());
    EXPECT_EQ(a.count(), b.count());
    EXPECT_EQ(a.position(), b.position());
    EXPECT_TRUE(same_bits(a.sum(), b.sum())) << a.sum() << " " << b.sum();
}

// ASSERT_EQ leaves only this helper, so the caller has to check HasFailure itself. The alarm loop
// relies on both tables having equally many alarms, which holds because one is a copy of the
// other.
void expect_same_tables(const Configuration& a, const Configuration& b) {
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "channel " << i);
        const ChannelEntry& x = a.channels[i];
        const ChannelEntry& y = b.channels[i];
        EXPECT_TRUE(same_bits(x.value, y.value)) << x.value << " " << y.value;
        expect_same_average(x.mav, y.mav);
        expect_same_average(x.frequency_mav, y.frequency_mav);
        EXPECT_TRUE(same_bits(x.previous_average, y.previous_average));
        EXPECT_TRUE(same_bits(x.frequency, y.frequency));
        EXPECT_TRUE(same_bits(x.last_crossing, y.last_crossing));
        for (std::size_t r = 0; r < x.alarms.size(); ++r) EXPECT_EQ(x.alarms[r].last_alarm_time, y.alarms[r].last_alarm_time);
    }
}

class EvaluationPlanTest : public EvaluationTest {};

TEST_F(EvaluationPlanTest, GivesWhatTheEvaluationGivesOnRandomTables) {
    // A fixed seed, so a failing table number comes up again on the next run.
    std::mt19937 random(17);
    for (int table = 0; table < 300; ++table) {
        SCOPED_TRACE(testing::Message() << "table " << table);
        fill_random_table(config, random);
        Twin twin;
        twin.config.channels = config.channels;
        twin.log.attach_events(&twin.window);
        twin.log.set_debug_level_screen(4);
        log.debug_level_max.store(3);
        twin.log.debug_level_max.store(3);
        twin.device.sample_interval = device.sample_interval;
        // The fixture's window lives through all 300 tables while the twin's is new each time;
        // without this, old messages would spoil the comparison at the end.
        window.handed_over.clear();
        // Built once per table, after the channels are copied, and then used for all 200 rows.
        EvaluationPlan plan(twin.context, plan_test_hooks);

        std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
        for (int row = 0; row < 200; ++row) {
            const double point = row;
            // Integer division: the clock advances one second every three rows, so rows 0 to 2 are
            // second 0 and row 199 is second 66. A min_seconds of 2 thus spans about six rows.
            plan_test_now = row / 3;
            for (std::size_t c = 1; c < config.channels.size() && c <= 3; ++c) {
                // A sine with a period of about 21 rows, so 200 rows bring many level crossings.
                // Channels are one radian apart. In row 0, channel 1 has 10 * sin(1) = 8.4 plus
                // noise, which rounds to something from 6 to 10.
                const float v = std::round(10.0f * std::sin(0.3f * row + c) + noise(random));
                config.channels[c].value = twin.config.channels[c].value = v;
            }
            // Happens in about five rows per table. The MAV shrinks to 0 while mav_size stays, so
            // the plan has to cope with a change made after it was built.
            if (random() % 40 == 0) {   // a print entry's CLEAR_MAVS
                const std::size_t c = random() % config.channels.size();
                config.channels[c].mav.set_size(0);
                twin.config.channels[c].mav.set_size(0);
            }
            evaluate_channels(context, 0, point, plan_test_hooks);
            plan.evaluate(point);
            expect_same_tables(config, twin.config);
            // State carries over from row to row, so after the first difference later rows would
            // mostly repeat it.
            if (HasFailure()) return;
        }
        // Texts and their order must match over the whole table.
        EXPECT_EQ(window.handed_over, twin.window.handed_over);
    }
}

TEST_F(EvaluationPlanTest, LeavesOutEntriesWithoutPerRowWork) {
    make_channels(5);
    channel(1).action = 1;   // evaluated, but no terms and no MAV
    channel(2).action = 0;
    channel(2).mav_size = 4;   // intake only: its MAV is never fed
    channel(3).type = 2;       // computed, intake only: the start value
    channel(4).action = 1;
    channel(4).functions = {FunctionTerm{9, spec("2")}};   // an unknown operation
    channel(4).mav_size = 2;
    // The two steps are channel 3, for its start value, and channel 4, whose MAV is still fed
    // although its only operation is unknown.
    EXPECT_EQ(EvaluationPlan(context).steps(), 2u);
}

} // namespace
