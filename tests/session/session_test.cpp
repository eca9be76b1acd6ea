// The Session without any window: the request a configuration describes,
// a stream on the simulated unit reported only through typed events, the
// refusals, and the end of a stream stopped by the user or by the program.
#include "measure/session/session.h"
#include "common/stream_description.h"
#include "measure/acquisition/driver_loader.h"
#include "tests/support/pump_until.h"
#include "tests/support/recording_events.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// Channel 8 is constant at -7, so a test can check the exact value that comes out of the stream.
constexpr const char* quiet_fast = "fast; samples=3000; ch1=steps(1,1,1000); ch8=const(-7)";

class SessionTest : public ::testing::Test {
protected:
    // Brings the session to an opened device, with the configuration loaded last. An empty
    // `config_text` loads nothing and leaves the session's defaults.
    void open(const std::string& config_text = "", const std::string& sim_spec = quiet_fast) {
        DriverLoadResult loaded = load_driver("sim", sim_spec);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        session = std::make_unique<Session>(events, loaded.driver, 1.0);
        // The log belongs to the session, so it can be attached only once the session exists.
        events.attach(&session->log());
        ASSERT_EQ(session->open_device(), 0);
        if (!config_text.empty()) {
            std::string error;
            ASSERT_EQ(session->load_configuration(folder.write("test.cfg", config_text), error), 0) << error;
        }
    }
    void TearDown() override {
        // The session is null when a test failed before open() had made it. The callback keeps
        // events moving while shutdown() waits for the workers.
        if (session) session->shutdown([this] { events.process_events(10); });
    }

    // A stream of channels 1 and 8 at 100 us with its files in the test's folder.
    StreamRequest two_channels() {
        StreamRequest request = session->configured_request();
        // The flags are indexed by the channel's own number, not counted from 0.
        request.channels[1] = request.channels[8] = true;
        request.raw_data_mode = raw_data_all;
        request.raw_data_filename = folder.file("raw.txt");
        request.debug_filename = folder.file("debug.log");
        request.debug_level_file = log_level::important;
        request.request_interval_ms = 5;
        return request;
    }

    TempFolder folder{"measure_session"};
    RecordingEvents events;
    std::unique_ptr<Session> session;
};

TEST_F(SessionTest, TheConfiguredRequestIsWhatTheWindowWouldShow) {
    open(
        "ENTRY_COMMON=\"t\" MEASUREMENT_INTERVAL=\"1234567\" RAW_DATA_FILENAME=\"r.txt\"\n"
        "ENTRY_CHANNEL=\"8\" TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"12.6\"\n"
        "ENTRY_CHANNEL=\"3\" TYPE=\"1\" ACTION=\"0\" JUMP_THRESHOLD=\"5\"\n"
        "ENTRY_CHANNEL=\"2\" TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"3000000000\"\n");
    const StreamRequest request = session->configured_request();
    for (int channel = 1; channel <= 10; ++channel) {
        EXPECT_EQ(request.channels[static_cast<std::size_t>(channel)], channel == 8 || channel == 2) << channel;
        // Beyond the field's range the threshold saturates as in the window, never wraps.
        const int32_t threshold = channel == 8 ? 13 : channel == 2 ? 2147483647 : no_jump_threshold;
        EXPECT_EQ(request.jump_thresholds[static_cast<std::size_t>(channel)], threshold) << channel;
    }
    EXPECT_EQ(request.interval_us, 1234567.0); // every digit, as the window's combo shows it
    EXPECT_EQ(request.raw_data_filename, "r.txt");
    EXPECT_EQ(request.debug_filename, "c:\\Measrue.log"); // the configuration's default
    EXPECT_EQ(request.request_interval_ms, 100);
}

TEST_F(SessionTest, ResettingTheConfigurationWaitsForTheStreamAndForgetsTheFile) {
    open("ENTRY_COMMON=\"t\"\nENTRY_CHANNEL=\"12\" TYPE=\"1\" ACTION=\"1\"\n");
    ASSERT_EQ(session->config_warning_lines().size(), 1u); // channel 12 is not on the unit
    ASSERT_TRUE(session->start(two_channels()));
    EXPECT_FALSE(session->reset_configuration()); // the workers read it
    EXPECT_EQ(session->configuration().title, "t");
    session->shutdown([this] { events.process_events(10); });

    EXPECT_TRUE(session->reset_configuration());
    EXPECT_EQ(session->configuration().title, "");
    EXPECT_TRUE(session->configuration().channels.empty());
    EXPECT_TRUE(session->config_warning_lines().empty());
}

TEST_F(SessionTest, AStreamReportsThroughTheEventsAndEndsOnceWhenStopped) {
    open();
    ASSERT_TRUE(session->start(two_channels()));
    EXPECT_EQ(session->get_run_state(), run_streaming);
    EXPECT_TRUE(events.has_message(
        "Meas. started, blockduration = 100000, samples in block: 1000, size of blocks: 2000 bytes, channels: 1, 8, "));
    ASSERT_TRUE(pump_until(events, [&] { return session->status().points_worked_up >= 2000; }));

    const SessionStatus status = session->status();
    EXPECT_EQ(status.stream_channels, 2);
    EXPECT_EQ(status.channels[0], 1);
    EXPECT_EQ(status.channels[1], 8);
    EXPECT_TRUE(status.workers_running);
    EXPECT_STREQ(status.run_state_text, "streaming");
    EXPECT_EQ(events.status(StatusBox::analysis_text).rfind("running thread-ID ", 0), 0u);
    // ch8 is const(-7); the snapshot is the one of a block that was worked up.
    ASSERT_EQ(status.channel_states.n, 2);
    EXPECT_EQ(status.channel_states.channels[1].channel, 8);
    EXPECT_EQ(status.channel_states.channels[1].value, -7.0f);
    EXPECT_GE(status.channel_states.blocks, 1.0);

    session->stop();
    session->stop(); // twice: logged again, nothing else
    session->shutdown([this] { events.process_events(10); });
    events.process_events(0);
    EXPECT_EQ(events.ends(), std::vector<StreamEnd>{StreamEnd::stopped_by_user});
    EXPECT_TRUE(session->stopped_by_user());
    EXPECT_FALSE(session->status().workers_running);
    EXPECT_EQ(events.status(StatusBox::analysis_text).rfind("thread ", 0), 0u);
    int stops = 0;
    for (const std::string& message : events.messages())
        stops += message == "Measurement stopped";
    EXPECT_EQ(stops, 2);
    EXPECT_NE(folder.read("raw.txt").find(" \t last line of block\r\n"), std::string::npos);
    EXPECT_NE(folder.read("debug.log").find("Measurement stopped"), std::string::npos);
}

TEST_F(SessionTest, RefusedStartsSayWhyAndChangeNothing) {
    open();
    struct Case {
        const char* name;
        bool channels;
        // 4294967296 is one more than the largest 32-bit number, so it is the first whole interval
        // to be refused. The limit of 4294967295 us is 4294.97 s, shown as 71 min 34 s with the
        // fraction cut off.
        double interval_us;
        std::string box;
    } cases[] = {
        {"no channel", false, 100.0, no_channel_text},
        {"interval beyond the longest block", true, 4294967296.0,
         "The interval of 4294967296 \xC2\xB5s is longer than the longest the unit can be asked for, 4294967295 "
         "\xC2\xB5s (71 min 34 s). Cannot start a measurement."},
    };
    // The cases share one session: each refusal must leave it at run_device_opened, or the next
    // case and the real start after the loop would not begin from the same state.
    for (const Case& c : cases) {
        StreamRequest request = two_channels();
        if (!c.channels) request.channels = ChannelFlags{};
        request.interval_us = c.interval_us;
        EXPECT_FALSE(session->start(request)) << c.name;
        // back() on an empty list is undefined, so a missing box has to end the test here.
        ASSERT_FALSE(events.boxes().empty()) << c.name;
        EXPECT_EQ(events.boxes().back().text, c.box) << c.name;
        EXPECT_EQ(events.boxes().back().caption, "Measure.exe") << c.name;
        EXPECT_EQ(session->get_run_state(), run_device_opened) << c.name;
        EXPECT_FALSE(session->workers_running()) << c.name;
    }
    ASSERT_TRUE(session->start(two_channels()));
    EXPECT_FALSE(session->start(two_channels())); // the workers of the first still run
    EXPECT_EQ(events.boxes().back().text, workers_still_running_text);
    EXPECT_EQ(session->get_run_state(), run_streaming);
}

TEST_F(SessionTest, AStreamThatTheProgramStopsSaysSo) {
    open("ENTRY_COMMON=\"t\" MIN_FREE_DISK_SPACE=\"" + folder.path() + ";1000000000000\"\n");
    ASSERT_TRUE(session->start(two_channels()));
    ASSERT_TRUE(pump_until(events, [&] { return !session->workers_running(); }));
    session->shutdown();
    events.process_events(0);
    EXPECT_EQ(events.ends(), std::vector<StreamEnd>{StreamEnd::stopped_by_program});
    EXPECT_TRUE(session->status().stopped_by_program);
    EXPECT_FALSE(session->stopped_by_user());
    EXPECT_TRUE(events.has_message_starting("MEASUREMENT STOPPED BY PROGRAM, as free disk space of "));
    session->refresh_status();
    EXPECT_EQ(events.status(StatusBox::run_state_text), "stopped by program");
}

// "Reconnect an unplugged unit" ticked after the start still counts: the
// unit that goes away is opened again instead of ending the stream, and
// the change is logged.
TEST_F(SessionTest, ReconnectTickedDuringTheStreamCounts) {
    open("", "samples=1000000; unplug_after=200; replug_after=800");
    StreamRequest request = two_channels();
    request.reconnect = false;
    request.fetch_timeout_s = 0.3;
    ASSERT_TRUE(session->start(request));
    session->set_reconnect(true);
    ASSERT_TRUE(pump_until(events, [&] { return events.has_message_starting("The unit streams again after a gap"); }));
    EXPECT_EQ(session->get_run_state(), run_streaming);
    EXPECT_TRUE(events.has_message("Reconnect an unplugged unit changed from off to on"));
    EXPECT_FALSE(events.has_message_starting("MEASUREMENT STOPPED BY PROGRAM"));
}

// Once an hour in real time: Stop does not wait for the next reading. Both
// workers end at once, and the hour has given no reading yet.
TEST_F(SessionTest, StopEndsAnHourlyStreamAtOnce) {
    open("", "ch1=steps(1,1)");
    StreamRequest request = two_channels();
    // One hour in microseconds, still below the longest interval of 4294967295; the device reports
    // it in seconds as 3600.
    request.interval_us = 3600000000.0;
    request.request_interval_ms = 100;
    ASSERT_TRUE(session->start(request));
    EXPECT_EQ(session->device().sample_interval, 3600.0);
    events.process_events(200); // both workers are in their pauses now
    // Taken before stop(), so the limit of one second covers both the request to stop and the wait
    // for the workers.
    const auto stopped_at = std::chrono::steady_clock::now();
    session->stop();
    session->shutdown([this] { events.process_events(10); });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - stopped_at;
    EXPECT_LT(took.count(), 1.0);
    EXPECT_FALSE(session->workers_running());
    EXPECT_EQ(session->status().points_got, 0.0);
    EXPECT_EQ(folder.read("raw.txt"), "");
}

// A slow stream after a fast one in the same program run gets the fast
// stream's larger blocks: the wait after each reading still follows the
// slow stream's own block (one reading), so its readings come one by one as
// the unit takes them, not in bursts that overrun the unit's buffer.
TEST_F(SessionTest, ASlowStreamInTheBlocksOfAFastOneFetchesEachReadingInTime) {
    open("", "ch1=steps(1,1)");
    StreamRequest request = two_channels(); // 1000 rows a block
    ASSERT_TRUE(session->start(request));
    ASSERT_TRUE(pump_until(events, [&] { return session->status().points_worked_up >= 1000; }));
    session->stop();
    session->shutdown([this] { events.process_events(10); });

    request.interval_us = 200000.0; // one reading a block
    ASSERT_TRUE(session->start(request));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(events, [&] { return session->status().points_worked_up >= 5; }));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 5.0) << "the readings came in a burst";
    EXPECT_EQ(session->status().values_lost, 0);
}

// The raw data file holds counts: a channel's UNIT names its column only
// when the entry applies no FUNCTION terms to them.
TEST_F(SessionTest, TheDescriptionNamesTheUnitOfTheCountsTheRawDataFileHolds) {
    open(
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" NAME=\"pressure\" UNIT=\"mbar\"\n"
        "ENTRY_CHANNEL=\"8\" TYPE=\"1\" ACTION=\"1\" NAME=\"temperature\" UNIT=\"°C\" FUNCTION=\"3;0.1\"\n");
    ASSERT_TRUE(session->start(two_channels()));
    session->shutdown([this] { events.process_events(10); });

    StreamDescription record;
    std::string why;
    std::string line = folder.read("raw.txt.json");
    ASSERT_FALSE(line.empty());
    line.pop_back();
    ASSERT_EQ(read_description_line(line, record, why), DescriptionRead::ok) << why;
    ASSERT_EQ(record.channels.size(), 2u);
    EXPECT_EQ(record.channels[0].name, "pressure");
    EXPECT_EQ(record.channels[0].unit, "mbar");
    EXPECT_EQ(record.channels[1].name, "temperature");
    EXPECT_EQ(record.channels[1].unit, "counts");
}

} // namespace
