// The evaluation of channel entries: start values and FUNCTION terms with
// their markers, the twice-fed moving average, the frequency from upward
// crossings with its adaptive window, and the MAV alarms.

#include "evaluation_fixture.h"

#include "measure/analysis/alarm_actions.h"
#include "measure/analysis/channel_evaluation.h"
#include "measure/analysis/frequency_detection.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// Channel 1: a measured channel with the value 4 and a full MAV of 4's.
// Channel 2: the computed channel under test (index 2 < table size 3).
class StartValueTest : public EvaluationTest {
protected:
    void SetUp() override {
        EvaluationTest::SetUp();
        make_channels(3);
        live(1).value = 4.0f;
        live(1).mav.set_size(2);
        live(1).mav.add(6.0);
        live(1).mav.add(8.0); // average 7
        live(1).frequency = 50.0f;
        channel(2).type = 2;
    }
};

struct StartCase {
    const char* what;
    int vt_type;
    float number;
    float expected;
};

TEST_F(StartValueTest, StartValueByKindAndItsMarkers) {
    const StartCase cases[] = {
        {"actual value", vt_actual_value, 1.0f, 4.0f},
        {"moving average", vt_moving_average, 1.0f, 7.0f},
        {"frequency", vt_frequency, 1.9f, 50.0f}, // 1.9 truncates to channel 1
        {"reference of no kind", vt_channel_bit, 1.0f, -8.888e-08f},
        {"channel beyond the table", vt_actual_value, 3.0f, -9.999e-09f},
        {"negative channel", vt_actual_value, -1.0f, -9.999e-09f},
        {"huge channel number", vt_actual_value, 3e9f, -9.999e-09f},
        {"plain number", vt_plain_number, 3.5f, 3.5f},
        {"default start value", vt_none, 0.0f, -7.777e-07f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel(2).start_value = ValueSpec{c.number, 0.0f, c.vt_type};
        for (int action : {0, 1}) { // the start value applies whatever the action
            channel(2).action = action;
            evaluate_channels(context, stream, 0, 0.0);
            EXPECT_EQ(live(2).value, c.expected);
        }
    }
}

struct TermCase {
    const char* what;
    int operation;
    ValueSpec operand;
    float expected; // starting from the start value 10
};

TEST_F(StartValueTest, FunctionTermsByOperationAndOperandMarkers) {
    const TermCase cases[] = {
        {"add", 1, ValueSpec{2.5f, 0, vt_plain_number}, 12.5f},
        {"subtract", 2, ValueSpec{2.5f, 0, vt_plain_number}, 7.5f},
        {"multiply by channel 1", 3, ValueSpec{1, 0, vt_actual_value}, 40.0f},
        {"divide by the MAV", 4, ValueSpec{1, 0, vt_moving_average}, 10.0f / 7.0f},
        {"power", 5, ValueSpec{2, 0, vt_plain_number}, 100.0f},
        {"unknown operation", 6, ValueSpec{2, 0, vt_plain_number}, 10.0f},
        {"operand of no kind", 1, ValueSpec{1, 0, vt_channel_bit}, 10.0f - 5.555e-05f},
        {"operand beyond the table", 1, ValueSpec{7, 0, vt_frequency}, 10.0f - 6.666e-06f},
        {"operand not a value", 1, ValueSpec{}, 10.0f - 0.0004444f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel(2).start_value = ValueSpec{10.0f, 0, vt_plain_number};
        channel(2).action = 1;
        channel(2).functions = {FunctionTerm{c.operation, c.operand}};
        evaluate_channels(context, stream, 0, 0.0);
        EXPECT_FLOAT_EQ(live(2).value, c.expected);
    }
}

TEST_F(StartValueTest, DivisionByZeroGivesInfinityWithoutError) {
    channel(2).start_value = ValueSpec{1.0f, 0, vt_plain_number};
    channel(2).action = 1;
    channel(2).mav_size = 2;
    live(2).mav.set_size(2);
    channel(2).functions = {FunctionTerm{4, ValueSpec{0.0f, 0, vt_plain_number}}};
    evaluate_channels(context, stream, 0, 0.0);
    EXPECT_TRUE(std::isinf(live(2).value));
    EXPECT_TRUE(std::isinf(live(2).mav.average()));
}

TEST_F(StartValueTest, ComputedChannelScalesChannelOneOnlyWhenEvaluated) {
    channel(2).start_value = spec("av1");
    channel(2).functions = {FunctionTerm{3, spec("2.5")}};
    channel(2).action = 1;
    for (float v : {4.0f, -2.0f, 100.0f}) {
        live(1).value = v;
        evaluate_channels(context, stream, 0, 0.0);
        EXPECT_FLOAT_EQ(live(2).value, 2.5f * v);
    }
    channel(2).action = 0;
    evaluate_channels(context, stream, 0, 0.0);
    EXPECT_FLOAT_EQ(live(2).value, 100.0f);
}

TEST_F(EvaluationTest, ReferencesSeeThisRowBelowAndThePreviousRowAbove) {
    make_channels(4);
    // 1 measured; 2 = value of 3 (computed later: previous row); 3 = value of 1.
    channel(2).type = 2;
    channel(2).start_value = spec("av3");
    channel(3).type = 2;
    channel(3).start_value = spec("av1");
    row(0, {1.0f}, false);
    EXPECT_FLOAT_EQ(live(3).value, 1.0f);
    EXPECT_FLOAT_EQ(live(2).value, 0.0f);
    row(1, {2.0f}, false);
    EXPECT_FLOAT_EQ(live(3).value, 2.0f);
    EXPECT_FLOAT_EQ(live(2).value, 1.0f);
}

// The MAV is fed twice per row: size 4 is full after the second row and
// then holds both rows twice; size 3 is full after the first addition of
// the second row, and the second addition pushes out one copy of row one.
struct MavCase {
    uint32_t size;
    int full_after_row;         // 1-based row after which the alarm check first runs
    double average_after_row_2; // of the values 2 and 6
};

TEST_F(EvaluationTest, MovingAverageTakesEveryRowTwice) {
    const MavCase cases[] = {
        {4, 2, (2 + 2 + 6 + 6) / 4.0},
        {3, 2, (2 + 6 + 6) / 3.0},
        {2, 1, 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        config.channels.clear();
        stream.channels.clear();
        make_channels(2);
        channel(1).action = 1;
        channel(1).mav_size = static_cast<int>(c.size);
        live(1).mav.set_size(c.size);
        channel(1).alarms = {MavAlarm{1, -1e9, 0, -1, ""}}; // triggers at every check
        window.handed_over.clear();
        row(0, {2.0f}, false);
        EXPECT_EQ(window.messages_containing("ALARM for channel 1"), c.full_after_row == 1 ? 1 : 0);
        row(1, {6.0f}, false);
        EXPECT_EQ(window.messages_containing("ALARM for channel 1"), c.full_after_row == 1 ? 2 : 1);
        EXPECT_DOUBLE_EQ(live(1).mav.average(), c.average_after_row_2);
    }
}

TEST_F(EvaluationTest, FrequencyStepRunsOnceTheMavIsFullWithinTheRow) {
    // With MAV 3 the frequency step already runs in the second row, so the
    // smoothing average (size 1) takes that row's value.
    make_channels(2);
    channel(1).action = 1;
    channel(1).mav_size = 3;
    live(1).mav.set_size(3);
    channel(1).frequency_mode = 100.0f;
    channel(1).frequency_count = 1;
    reset_channels();
    row(0, {2.0f}, false);
    EXPECT_EQ(live(1).frequency_mav.count(), 0u);
    row(1, {6.0f}, false);
    EXPECT_EQ(live(1).frequency_mav.count(), 1u);
    EXPECT_DOUBLE_EQ(live(1).frequency_mav.average(), 6.0);
}

// Channel 1 with a MAV of size 1 (always full) and a smoothing window of one
// value, so the smoothed average is the value itself.
class FrequencyTest : public EvaluationTest {
protected:
    void SetUp() override {
        EvaluationTest::SetUp();
        make_channels(2);
        channel(1).action = 1;
        channel(1).mav_size = 1;
        live(1).mav.set_size(1);
        channel(1).frequency_mode = 0.0f;
        channel(1).frequency_count = 1;
        reset_channels();
    }
    // Points first..last-1 get `low`, point last gets `high`.
    void rise_at(int first, int last, float low = -1.0f, float high = 3.0f) {
        for (int p = first; p < last; ++p)
            row(p, {low}, false);
        row(last, {high}, false);
    }
};

TEST_F(FrequencyTest, InterpolatedCrossingsGiveThePeriodAndFrequency) {
    log.debug_level_max.store(3);
    rise_at(99, 101);
    EXPECT_DOUBLE_EQ(live(1).last_crossing, 100.25);
    EXPECT_EQ(live(1).frequency, -1.0f); // the first crossing only sets last_crossing
    EXPECT_EQ(live(1).frequency_mav.capacity(), 1u);

    rise_at(102, 111);
    EXPECT_DOUBLE_EQ(live(1).last_crossing, 110.25);
    EXPECT_FLOAT_EQ(live(1).frequency, 100.0f);
    ASSERT_EQ(window.handed_over.size(), 2u);
    EXPECT_EQ(window.handed_over[0],
              "0-crossing: cross_level=0  prev.avg=-1  new avg=3  point=101  "
              "points_in_period=0  c->frequency=-1  new mav-size=1");
    EXPECT_EQ(window.handed_over[1],
              "0-crossing: cross_level=0  prev.avg=-1  new avg=3  point=111  "
              "points_in_period=10  c->frequency=100  new mav-size=1");
}

TEST_F(FrequencyTest, CrossingExactlyAtTheLevelAndNoCrossingDownward) {
    rise_at(0, 5, -1.0f, 0.0f); // A equals L: f = 0
    EXPECT_DOUBLE_EQ(live(1).last_crossing, 5.0);
    row(6, {-2.0f}, false); // downward: nothing
    row(7, {-3.0f}, false);
    EXPECT_DOUBLE_EQ(live(1).last_crossing, 5.0);
}

TEST_F(FrequencyTest, CrossLevelIsTheMavInMode4322) {
    channel(1).mav_size = 2;
    live(1).mav.set_size(2); // after the first addition: this row and the one before
    channel(1).frequency_mode = frequency_mode_mav_level;
    reset_channels();
    row(1, {-10.0f}, false);
    row(2, {-10.0f}, false);
    EXPECT_LT(live(1).last_crossing, 0.0);
    row(3, {20.0f}, false); // level (20 - 10) / 2 = 5, smoothed -10 -> 20
    EXPECT_DOUBLE_EQ(live(1).last_crossing, 3.0 - 1.0 / ((5.0 + 10.0) / (20.0 - 5.0) + 1.0));
}

struct AdaptiveCase {
    const char* what;
    int period;
    float factor;
    uint32_t expected_capacity;
};

TEST_F(FrequencyTest, AdaptiveWindowIsAQuarterOfThePeriod) {
    const AdaptiveCase cases[] = {
        {"period 40 above the factor", 40, 0.00001f, 10},
        {"period 3: the quarter is 0, the size stays", 3, 0.00001f, 1},
        {"frequency below the factor: the size stays", 40, 1e9f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel(1).frequency_count = frequency_count_adaptive;
        channel(1).frequency_factor = c.factor;
        reset_channels();
        live(1).frequency_mav.set_size(1); // so that the smoothed average is the value
        live(1).frequency_mav.add(-1.0);
        // Square wave: low for period - 1 points, then high; crossings at k * period - 0.5.
        rise_at(1, c.period, -1.0f, 1.0f);
        EXPECT_EQ(live(1).frequency_mav.capacity(), 1u); // first crossing: window unchanged
        EXPECT_EQ(live(1).frequency_mav.count(), 1u);
        rise_at(c.period + 1, 2 * c.period, -1.0f, 1.0f);
        EXPECT_DOUBLE_EQ(live(1).last_crossing, 2 * c.period - 0.5);
        EXPECT_FLOAT_EQ(live(1).frequency, 1000.0f / static_cast<float>(c.period));
        EXPECT_EQ(live(1).frequency_mav.capacity(), c.expected_capacity);
        EXPECT_EQ(live(1).frequency_mav.count(), 0u); // starts empty either way
    }
}

// A period of 80 million samples (a slow signal sampled fast) asks for a
// window of 20 million: it gets the largest moving average.
TEST_F(FrequencyTest, AdaptiveWindowStaysWithinTheLargestMovingAverage) {
    channel(1).frequency_count = frequency_count_adaptive;
    reset_channels();
    live(1).last_crossing = 1.0;
    note_upward_crossing(channel(1), live(1), 0.0, -1.0, 1.0, 1.0 + 8e7, 1e5, log);
    EXPECT_EQ(live(1).frequency_mav.capacity(), static_cast<uint32_t>(max_mav_size));
}

TEST_F(FrequencyTest, NoFrequencyInMode4321) {
    channel(1).frequency_mode = frequency_mode_off;
    rise_at(0, 10);
    rise_at(11, 20);
    EXPECT_EQ(live(1).frequency, -1.0f);
    EXPECT_EQ(live(1).last_crossing, -1.0);
    EXPECT_EQ(live(1).previous_average, 0.0f);
}

// The alarm's clock, beep and program start, recorded.
std::vector<std::string> alarm_events;
int64_t alarm_now = 0;
int64_t test_clock() {
    return alarm_now;
}
void test_beep(int frequency, int duration) {
    alarm_events.push_back("beep " + std::to_string(frequency) + " " + std::to_string(duration));
}
unsigned program_result = 0;
bool program_keeps_running = false; // the started program's flag stays true
unsigned test_program(const std::string& command_line, ProgramRunning& running) {
    alarm_events.push_back("program " + command_line);
    if (program_result == 0) running = std::make_shared<std::atomic<bool>>(program_keeps_running);
    return program_result;
}
const AlarmHooks recorded_hooks{test_clock, test_beep, test_program};

class AlarmTest : public EvaluationTest {
protected:
    void SetUp() override {
        EvaluationTest::SetUp();
        alarm_events.clear();
        alarm_now = 1000000;
        program_result = 0;
        program_keeps_running = false;
        window.events = &alarm_events;
        make_channels(4);
        channel(3).action = 1;
        channel(3).mav_size = 2;
        live(3).mav.set_size(2); // one row, twice: M is the value
    }
    void evaluate(float value) {
        live(3).value = value;
        evaluate_channels(context, stream, 0, 0.0, recorded_hooks);
    }
    int alarms() const { return window.messages_containing("ALARM for channel 3"); }
};

struct DirectionCase {
    int direction;
    float value;
    bool triggers;
};

TEST_F(AlarmTest, DirectionDecidesWhichSideOfTheThresholdTriggers) {
    const DirectionCase cases[] = {
        {1, 2.6f, true},   {1, 2.5f, false},   {1, 2.4f, false},    {-1, 2.4f, true},   {-1, 2.5f, false},
        {-1, 2.6f, false}, {0, 100.0f, false}, {0, -100.0f, false}, {2, 100.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.value);
        channel(3).alarms = {MavAlarm{c.direction, 2.5, 2, 0, ""}};
        live(3).alarms.clear(); // new rules: none has alarmed yet
        window.handed_over.clear();
        alarm_events.clear();
        evaluate(c.value);
        EXPECT_EQ(alarms(), c.triggers ? 1 : 0);
        if (c.triggers) {
            EXPECT_EQ(alarm_events,
                      std::vector<std::string>{"beep " + std::to_string((c.direction + 4) * 100) + " 133"});
        }
    }
}

TEST_F(AlarmTest, MinSecondsSpacesTheAlarmsOfARule) {
    channel(3).alarms = {MavAlarm{1, 0.0, 0, 60, ""}};
    const std::pair<int64_t, bool> steps[] = {
        {1000000, true}, {1000030, false}, {1000060, false}, {1000061, true}, {1000121, false}, {1000122, true},
    };
    int expected = 0;
    for (const auto& [now, acts] : steps) {
        SCOPED_TRACE(now);
        alarm_now = now;
        evaluate(5.0f);
        expected += acts ? 1 : 0;
        EXPECT_EQ(alarms(), expected);
        if (acts) {
            EXPECT_EQ(live(3).alarms[0].last_alarm_time, now);
        }
    }
}

TEST_F(AlarmTest, ActionsRunInOrderBeepBoxProgram) {
    channel(3).alarms = {MavAlarm{-1, 2.5, 7, 0, "notify-me now"}};
    evaluate(1.0f);
    EXPECT_EQ(alarm_events, (std::vector<std::string>{"beep 300 133", "box", "program notify-me now"}));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "ALARM for channel 3 (ext 3): MAV = 1, threshold = 2.5");
    EXPECT_EQ(window.boxes[0].caption, "Measure.exe");
    EXPECT_EQ(window.handed_over, std::vector<std::string>{"ALARM for channel 3 (ext 3): MAV = 1, threshold = 2.5"});
}

// A negative minimum interval alarms in every row; the program is started
// once while it runs, the left-out starts are counted and reported at the end,
// and once it has ended the next alarm starts it again.
TEST_F(AlarmTest, AProgramStillRunningIsNotStartedAgain) {
    program_keeps_running = true;
    channel(3).alarms = {MavAlarm{1, 0.0, 1, -1, "sleep 3"}};
    for (int row = 0; row < 4; ++row)
        evaluate(5.0f);
    EXPECT_EQ(alarms(), 4);
    EXPECT_EQ(alarm_events, std::vector<std::string>{"program sleep 3"});
    EXPECT_EQ(live(3).alarms.at(0).skipped_starts, 3);

    report_skipped_alarm_programs(context, stream);
    EXPECT_EQ(window.messages_containing(
                  "ALARM for channel 3 (ext 3): program 'sleep 3' still ran, not started again 3 times"),
              1);

    live(3).alarms[0].program_running->store(false); // the program ended
    evaluate(5.0f);
    EXPECT_EQ(alarm_events, (std::vector<std::string>{"program sleep 3", "program sleep 3"}));
}

TEST_F(AlarmTest, EveryRuleOfTheEntryIsChecked) {
    channel(3).alarms = {MavAlarm{1, 10.0, 0, 0, ""}, MavAlarm{1, 1.0, 1, 0, "second"},
                         MavAlarm{-1, 9.0, 1, 0, "third"}};
    evaluate(5.0f);
    EXPECT_EQ(alarm_events, (std::vector<std::string>{"program second", "program third"}));
}

TEST_F(AlarmTest, ProgramThatCannotStartIsReportedAndTheEvaluationGoesOn) {
    program_result = ENOENT;
    make_channels(5);
    channel(3).alarms = {MavAlarm{1, 0.0, 1, 0, "no-such-program x"}};
    channel(4).type = 2;
    channel(4).start_value = spec("7");
    evaluate(5.0f);
    EXPECT_EQ(
        window.messages_containing("Error 2l when starting process 'no-such-program x': No such file or directory"), 1);
    EXPECT_FLOAT_EQ(live(4).value, 7.0f); // entries after the alarm's are still evaluated
}

// An alarm in every row (a negative minimum interval) with a program that is
// not there: every start is tried, the failure is said once, and the end
// of the stream says how often it failed again.
TEST_F(AlarmTest, AProgramThatCannotStartIsSaidOnceThenCounted) {
    program_result = ENOENT;
    channel(3).alarms = {MavAlarm{1, 0.0, 1, -1, "no-such-program"}};
    for (int row = 0; row < 5; ++row)
        evaluate(5.0f);
    EXPECT_EQ(alarm_events.size(), 5u);
    EXPECT_EQ(window.messages_containing("when starting process 'no-such-program'"), 1);
    report_skipped_alarm_programs(context, stream);
    EXPECT_EQ(window.messages_containing(
                  "ALARM for channel 3 (ext 3): program 'no-such-program' could not be started 4 more times"),
              1);
}

} // namespace
