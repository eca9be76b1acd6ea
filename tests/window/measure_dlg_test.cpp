// MeasureDlg on a recording window and the simulated unit: the opening
// sequence, Start Stream with its interval and channel cases and refusals,
// the result labels, Stop, the close guard and "Get all channels".
#include "tests/window/dialog_fixture.h"

#include "measure/session/stream_request.h"
#include "measure/window/driver_fallback.h"

#include <regex>
#include <thread>

namespace {

// Channel 1 ramps from 0 to 999 and starts again, so its only jump is the wrap from 999 to 0;
// channel 8 stays at -7. The stream runs dry after 3000 samples, and "fast" lifts the real time
// pacing that a specification without it gets.
constexpr const char* quiet_fast = "fast; samples=3000; ch1=steps(1,1,1000); ch8=const(-7)";

using MeasureDlgTest = DialogFixture;

// Without a configuration file, each control must still hold a value the dialog can read back,
// because a start takes its interval and file names from these controls.
TEST_F(MeasureDlgTest, OpeningWithoutConfigurationShowsTheDefaults) {
    open(quiet_fast);
    EXPECT_EQ(dialog->get_run_state(), run_device_opened);
    // Control numbers are a base plus the channel number, and channels count from 1, so channel 1
    // sits at base + 1 and the base itself belongs to no channel.
    for (int channel = 1; channel <= 10; ++channel) {
        EXPECT_EQ(window.get_text(control_id::jump_threshold + channel), "99999");
        EXPECT_FALSE(window.get_check(control_id::sensor_check + channel));
    }
    EXPECT_EQ(window.get_text(control_id::debug_filename), "c:\\Measrue.log");
    EXPECT_EQ(window.get_text(control_id::raw_data_filename), "c:\\Measure_rd.txt");
    EXPECT_EQ(window.get_text(control_id::interval), "100");
    EXPECT_EQ(window.get_text(control_id::test_duration), "1");
    EXPECT_EQ(window.get_text(control_id::test_max_delay), "25000");
    EXPECT_EQ(window.get_text(control_id::run_state_text), "device_opened");
    EXPECT_EQ(window.get_text(control_id::device_status_code), "0");
    // The interval text above and this request interval are two settings that both happen to start
    // at 100: the first is in microseconds between samples, the second in milliseconds between
    // requests.
    EXPECT_EQ(dialog->session().request_interval_ms(), 100);
    EXPECT_EQ(window.list().size(), 1u);
    EXPECT_TRUE(window.has_message(program_started_simulated_text));
    EXPECT_EQ(window.menu_command_, 16);
    EXPECT_TRUE(window.boxes().empty());
}

TEST_F(MeasureDlgTest, OpeningAppliesTheConfiguration) {
    open(quiet_fast,
         "ENTRY_COMMON=\"Test title\" MEASUREMENT_INTERVAL=\"250\"\n"
         "ENTRY_CHANNEL=\"8\" TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"12.6\"\n"
         "ENTRY_CHANNEL=\"3\" TYPE=\"1\" ACTION=\"0\" JUMP_THRESHOLD=\"5\"\n");
    EXPECT_EQ(window.title_, "Test title - simulated unit");
    EXPECT_EQ(window.get_text(control_id::jump_threshold + 8), "13");
    EXPECT_TRUE(window.get_check(control_id::sensor_check + 8));
    EXPECT_EQ(window.get_text(control_id::jump_threshold + 3), "99999"); // ACTION 0
    EXPECT_FALSE(window.get_check(control_id::sensor_check + 3));
    EXPECT_EQ(window.get_text(control_id::interval), "250");
    EXPECT_FALSE(dialog->request_from_controls().raw_data_rotate.active());
}

// The window has no control for it: the configuration's rotation by time is
// what a stream started from the window gets.
TEST_F(MeasureDlgTest, AStreamOfTheWindowRotatesAsConfigured) {
    open(quiet_fast, "ENTRY_COMMON=\"t\" RAW_DATA_ROTATE=\"hourly\"\n");
    EXPECT_EQ(dialog->request_from_controls().raw_data_rotate.minutes, 60);
}

// A configured interval shows with every digit it has, so that it streams as
// written: "%G" made 1234567 into 1234570 and 4294967295 into a number
// beyond the longest interval.
TEST_F(MeasureDlgTest, ConfiguredIntervalsShowExactly) {
    open(quiet_fast);
    struct Case {
        const char* configured;
        const char* shown;
    };
    const Case cases[] = {
        {"1234567", "1234567"},    {"1500000", "1500000"}, {"4294967295", "4294967295"}, {"3600000000", "3600000000"},
        {"12.5", "12.5"},          {"0.1", "0.1"},         {"1e15", "1000000000000000"}, {"100.000001", "100.000001"},
        {"1234567.5", "1234567.5"}};
    for (const Case& c : cases) {
        std::ofstream(path("interval.cfg")) << "ENTRY_COMMON=\"t\" MEASUREMENT_INTERVAL=\"" << c.configured << "\"\n";
        ASSERT_TRUE(dialog->open_configuration(path("interval.cfg")));
        EXPECT_EQ(window.get_text(control_id::interval), c.shown) << c.configured;
    }
    // The refusal of one microsecond too many names the number in the file.
    std::ofstream(path("interval.cfg")) << "ENTRY_COMMON=\"t\" MEASUREMENT_INTERVAL=\"4294967296\"\n";
    ASSERT_TRUE(dialog->open_configuration(path("interval.cfg")));
    tick(1);
    dialog->start_stream();
    ASSERT_EQ(window.boxes().size(), 1u);
    EXPECT_NE(window.boxes()[0].text.find("The interval of 4294967296 "), std::string::npos) << window.boxes()[0].text;
}

// The simulated unit says so where a user looks first: the title (also
// without a configured one), the DrDAQ status and the first list line,
// which stays first when a stream starts; the stream's first line says it again.
TEST_F(MeasureDlgTest, TheSimulatedUnitSaysSoInTitleStatusAndList) {
    open(quiet_fast);
    EXPECT_EQ(window.title_, "Measure - simulated unit");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with"; the rest of the driver's text is left open.
    EXPECT_EQ(window.get_text(control_id::device_message).rfind("simulated unit: Successfully opened", 0), 0u)
        << window.get_text(control_id::device_message);
    tick(1);
    // Goes through the command handler, as a click on the button would, and not straight to
    // start_stream.
    dialog->on_command(command_id::start_stream);
    finish();
    const std::vector<std::string> messages = window.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], program_started_simulated_text);
    EXPECT_EQ(messages[1], streaming_simulated_text);
}

// Without a driver the window asks before it takes the simulated unit; a
// "no" ends with the loader's reason.
TEST(DriverFallback, AsksBeforeTheSimulatedUnitStandsIn) {
    DriverLoadResult missing;
    missing.error = "DrDAQ vendor library not found: libusbdrdaq.so: cannot open shared object file";
    std::string asked;
    std::string error;
    // Builds a question callback that gives a fixed reply. The reply is captured by value because
    // the parameter is gone once the outer lambda returns; the question text goes to the outer
    // variable so that the test can inspect it.
    auto answer = [&asked](int reply) {
        return [&asked, reply](std::string_view text) {
            asked = std::string(text);
            return reply;
        };
    };
    EXPECT_EQ(driver_or_simulated_unit(missing, "", answer(answer_no), error), nullptr);
    EXPECT_EQ(asked, simulated_unit_offer_text(missing.error));
    EXPECT_NE(asked.find("libusbdrdaq.so"), std::string::npos);
    EXPECT_NE(asked.find("simulated unit"), std::string::npos);
    // After a "no" the caller gets a null driver, and the error holds the loader's own reason
    // unchanged.
    EXPECT_EQ(error, missing.error);

    const std::shared_ptr<DrDaqDriver> simulated = driver_or_simulated_unit(missing, "", answer(answer_yes), error);
    ASSERT_NE(simulated, nullptr);
    EXPECT_TRUE(simulated->simulated());

    // Emptied first, so that an empty text further down proves that no question was asked;
    // otherwise the text of the earlier question would still be there.
    asked.clear();
    DriverLoadResult present = load_driver("sim");
    // The callback would answer "no", yet the loaded driver comes back: a driver that is present
    // is passed through without asking.
    EXPECT_EQ(driver_or_simulated_unit(present, "", answer(answer_no), error), present.driver);
    EXPECT_TRUE(asked.empty());
}

// An unknown key is reported in one error box, and the opening carries on with the default
// interval instead of giving up.
TEST_F(MeasureDlgTest, ABadConfigurationIsShownAndTheWindowGoesOn) {
    open(quiet_fast, "ENTRY_COMMON=\"x\" NO_SUCH_KEY=\"1\"\n");
    ASSERT_EQ(window.boxes().size(), 1u);
    EXPECT_EQ(window.boxes()[0].caption, "Measure");
    EXPECT_EQ(window.boxes()[0].kind, BoxKind::ok_error);
    EXPECT_EQ(window.get_text(control_id::interval), "100");
}

// The start message tells h, the block size and the channels for each interval text.
TEST_F(MeasureDlgTest, IntervalTextsGiveTheirBlockSizes) {
    // Each start runs real worker threads, so every case ends with finish() before the next
    // begins.
    open(quiet_fast);
    struct Case {
        const char* interval;
        const char* expected;
    };
    // A block covers 100000 us, so the samples per block are 100000 divided by the interval, cut
    // down: 100 gives 1000 and 30 gives 3333. The reported size is samples times ticked channels,
    // here 2, hence 3333 * 2 = 6666. Only the leading number of the text counts; "0" and "abc"
    // fall back to 1 us. Above 100000 us the interval is rounded to whole microseconds, so
    // 150000.6 becomes 150001.
    const Case cases[] = {
        {"100",
         "Meas. started, blockduration = 100000, samples in block: 1000, size of blocks: 2000 bytes, "
         "channels: 1, 8, "},
        {"1            1000 meas / millisec", "samples in block: 100000, size of blocks: 200000 bytes"},
        {"0", "samples in block: 100000, size of blocks: 200000 bytes"},
        {"abc", "samples in block: 100000, size of blocks: 200000 bytes"},
        {"30", "samples in block: 3333, size of blocks: 6666 bytes"},
        {"100000", "samples in block: 1, size of blocks: 2 bytes"},
        // Beyond one block of 100000 us the interval is the block: one reading each.
        {"200000        5 meas / sec", "blockduration = 200000, samples in block: 1, size of blocks: 2 bytes"},
        {"150000.6", "blockduration = 150001, samples in block: 1, size of blocks: 2 bytes"},
        {"3600000000 1 meas / h", "blockduration = 3600000000, samples in block: 1, size of blocks: 2 bytes"},
        {"4294967295", "blockduration = 4294967295, samples in block: 1, size of blocks: 2 bytes"},
    };
    // The ticks stay set for all cases; only the interval text changes between the starts.
    tick(1);
    tick(8);
    for (const Case& c : cases) {
        window.set_text(control_id::interval, c.interval);
        dialog->start_stream();
        EXPECT_EQ(dialog->get_run_state(), run_streaming) << c.interval;
        // Texts handed over by the workers wait until process_events runs, which happens only in
        // finish(), so the last list line here is still the start message.
        EXPECT_TRUE(window.messages().back().find(c.expected) != std::string::npos)
            << c.interval << " gave " << window.messages().back();
        // A block of the pool counts as either free or in use. While the threads run it moves
        // between the two counts, so the sum is compared and not one of them.
        EXPECT_EQ(dialog->session().block_queue().free_count() + dialog->session().block_queue().in_use_count(), 100);
        // Must come before the next case: a start is refused with a box while the threads of the
        // last one run, and the check after the loop expects no boxes.
        finish();
    }
    EXPECT_TRUE(window.boxes().empty());
}

// Checks the derivation alone, without a window or a driver, at the shortest interval and with all
// channels on, which gives the largest block.
TEST(StreamParameters, AllTenChannelsAtOneMicrosecond) {
    ChannelFlags channels{};
    for (int channel = 1; channel <= 10; ++channel) {
        // The flags are indexed by channel number, so entry 0 stays false and is not counted in n.
        channels[static_cast<std::size_t>(channel)] = true;
    }
    StreamParameters stream = derive_stream_parameters(channels, read_interval("1"));
    EXPECT_EQ(stream.n, 10);
    // 100000 us at 1 us per sample gives 100000 samples, times 10 channels makes 1000000.
    EXPECT_EQ(stream.block_size, 1000000);
    EXPECT_EQ(stream.pool_count, 100);
    EXPECT_EQ(stream.channel_text, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ");
    // Leading blanks and an exponent are accepted and reading stops at the first foreign
    // character, so this is 2.5 * 10 = 25. Texts that give no usable number, such as "nan" or a
    // negative one, become 1 us.
    EXPECT_EQ(read_interval("  2.5e1xyz"), 25.0);
    EXPECT_EQ(read_interval("nan"), 1.0);
    EXPECT_EQ(read_interval("-5"), 1.0);
}

// Two refusals in a row, first for missing channels and then for the interval. Both must come
// before anything is set up, so the run state, the queue and the workers are checked after the
// second.
TEST_F(MeasureDlgTest, RefusedStartsChangeNothing) {
    open(quiet_fast);
    dialog->start_stream(); // nothing ticked
    tick(1);
    // This is 2 to the power of 32; the largest accepted value, 4294967295, is covered by the
    // interval cases above.
    window.set_text(control_id::interval, "4294967296"); // one more than a block duration can hold
    dialog->start_stream();
    const auto boxes = window.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "No measurement channel defined. Cannot start a measurement.");
    EXPECT_EQ(boxes[0].caption, "Measure.exe");
    EXPECT_NE(boxes[1].text.find("4294967296"), std::string::npos);
    EXPECT_EQ(dialog->get_run_state(), run_device_opened);
    EXPECT_EQ(dialog->session().block_queue().channels, 0); // the queue was never configured
    EXPECT_FALSE(dialog->session().workers_running());
}

// The window refuses in a box a start whose files cannot all be written:
// two print entries on one file (only one could hold it) or a raw data file
// in a missing folder. Nothing streams, nothing is configured.
TEST_F(MeasureDlgTest, FilesThatCannotAllBeWrittenRefuseTheStartInABox) {
    open(quiet_fast,
         "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
         "ENTRY_PRINT=\"a\" FILENAME=\"same.txt\" CONDITION=\"1\" VALUES_TO_FILE=\"av1\"\n"
         "ENTRY_PRINT=\"b\" FILENAME=\"./same.txt\" CONDITION=\"1\" VALUES_TO_FILE=\"ma1\"\n");
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the first assertion: a failing ASSERT leaves the test at once and would strand later
    // tests in the temporary folder.
    const std::filesystem::path started_in = std::filesystem::current_path();
    std::filesystem::current_path(folder); // the names are relative
    // The two entries spell the name differently, same.txt and ./same.txt, but mean one file, so
    // the clash is found by the file and not by comparing the texts.
    dialog->start_stream();
    // The folder "gone" is never created, so opening this file has to fail. The print entries
    // still clash at this second start, yet its box names the raw data file: that problem is
    // reported first.
    window.set_text(control_id::raw_data_filename, path("gone/raw.txt"));
    window.select_item(control_id::raw_data_mode, raw_data_all);
    // Selecting an item only changes the control; the dialog takes over the new mode in this
    // handler, as it would on the window's selection message.
    dialog->on_combo_selected(control_id::raw_data_mode);
    dialog->start_stream();
    std::filesystem::current_path(started_in);
    const auto boxes = window.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              "The output file ./same.txt is also written by another file of this measurement (a print "
              "entry or the raw data file): only one can hold it. Give each its own file name. The "
              "stream does not start.");
    EXPECT_EQ(boxes[1].text, "Cannot open the raw data file " + path("gone/raw.txt") +
                                 ": No such file or directory. The stream does not start.");
    EXPECT_EQ(boxes[1].caption, "Measure.exe");
    EXPECT_EQ(dialog->get_run_state(), run_device_opened);
    EXPECT_EQ(dialog->session().block_queue().channels, 0);
    EXPECT_FALSE(dialog->session().workers_running());
}

// An unplugged unit: the DrDAQ status shows the driver's own code of the
// failed fetch beside its text, not the status of an earlier call.
TEST_F(MeasureDlgTest, TheStatusCodeOfAFailedFetchIsShownBesideItsText) {
    open("fast; unplug_after=500; unplug_status=0x2A");
    tick(1);
    dialog->start_stream();
    ASSERT_TRUE(pump_until(window, [this] {
        dialog->refresh_status();
        return window.get_text(control_id::device_message).find("Error 42 with UsbDrDaqGetValues") != std::string::npos;
    })) << window.get_text(control_id::device_message);
    EXPECT_EQ(window.get_text(control_id::device_status_code), "2A");
    finish();
}

// Covers the life of one long stream: a second start, closing while it runs, stopping twice, and
// closing once it has stopped.
TEST_F(MeasureDlgTest, AStartIsRefusedWhileTheThreadsOfTheLastOneRun) {
    open("samples=100000000"); // real time pacing: the stream keeps running
    tick(1);
    dialog->start_stream();
    ASSERT_EQ(dialog->get_run_state(), run_streaming);
    // The refusal must leave the running stream alone; the single box below is the only trace of
    // this call.
    dialog->start_stream();
    ASSERT_EQ(window.boxes().size(), 1u);
    EXPECT_EQ(window.boxes()[0].text, workers_still_running_text);
    EXPECT_FALSE(dialog->on_ok()); // the close guard holds while streaming
    EXPECT_EQ(window.boxes().back().text, "Program cannot be finished, as measurement is running");
    EXPECT_FALSE(window.ended_);
    dialog->stop_measuring();
    dialog->stop_measuring(); // twice: logged again, nothing else
    EXPECT_EQ(dialog->get_run_state(), run_stopped);
    finish();
    EXPECT_TRUE(dialog->on_ok());
    EXPECT_TRUE(window.ended_);
    int stops = 0;
    for (const std::string& message : window.messages()) {
        // The comparison adds 1 for a match and 0 otherwise. The total of 2 shows that the second
        // stop is logged as well, although the run state no longer changes.
        stops += message == "Measurement stopped";
    }
    EXPECT_EQ(stops, 2);
}

// The measurement thread's texts: an overflow, a failed fetch, the per-block
// lines at debug level 3 (values) and 4 (a fetch without values), and its
// final line, which goes to 1012 and the debug file but not to the list.
TEST_F(MeasureDlgTest, MeasurementThreadReportsOverflowsFailuresBlocksAndItsEnd) {
    open(
        "fast; samples=3000; ch1=steps(1,1,1000); ch8=const(-7); overflow_at=1; overflow_mask=5; "
        "fetch_fail_at=2; fetch_fail_status=99");
    tick(1);
    tick(8);
    window.select_item(control_id::debug_level_screen, 4);
    dialog->on_combo_selected(control_id::debug_level_screen);
    dialog->start_stream();
    ASSERT_EQ(dialog->get_run_state(), run_streaming);
    auto has_line = [&](const std::regex& pattern) {
        for (const std::string& message : window.messages()) {
            if (std::regex_match(message, pattern)) return true;
        }
        return false;
    };
    const std::regex empty_fetch(
        " *[0-9.]+ sec:     0 val, +[-0-9.infa]+ v/ms, block +\\d+, running +-?\\d+, "
        "sum: 3000 none none");
    ASSERT_TRUE(pump_until(window, [&] { return has_line(empty_fetch); }));
    finish();
    EXPECT_TRUE(window.has_message("OVERFLOW in channels 5 (ext 1)"));
    EXPECT_TRUE(
        window.has_message("get_streaming_values() failed with error 10066272: "
                           "Error 99 with UsbDrDaqGetValues in get_streaming_values()"));
    EXPECT_TRUE(
        has_line(std::regex(" *[0-9.]+ sec:  1000 val, +[0-9.]+ v/ms, block +\\d+, running         1, "
                            "sum: 1000 +999 +-7")));
    EXPECT_TRUE(has_line(std::regex(".* running         3, sum: 3000 +999 +-7")));
    EXPECT_EQ(read(dialog->session().counters().blocks_with_overflows), 1.0);
    std::smatch final_line;
    const std::string thread_text = window.get_text(control_id::measurement_text);
    ASSERT_TRUE(std::regex_match(thread_text, final_line,
                                 std::regex("thread \\d+ - got 3 blocks, 3000 pts/ch, 1 blocks with overflows")))
        << thread_text;
    EXPECT_FALSE(window.has_message(thread_text));
}

// Sets the run state directly, without any stream, so the guard is tested on the number alone.
TEST_F(MeasureDlgTest, CloseGuardByRunState) {
    open(quiet_fast);
    // Only 20, 30 and 40 hold the window open. 55 lies above them and may end, so the guard looks
    // for particular states and not for a range above a limit.
    const std::pair<int, bool> table[] = {{0, true},   {10, true}, {20, false}, {30, false},
                                          {40, false}, {90, true}, {55, true}};
    for (const auto& [state, may_end] : table) {
        // The window keeps the flag once it is set, so without this reset a refusal after an
        // accepted close would look like an end.
        window.ended_ = false;
        dialog->session().set_run_state(state);
        EXPECT_EQ(dialog->on_ok(), may_end) << state;
        EXPECT_EQ(window.ended_, may_end) << state;
    }
}

// The device refuses to run, so the start message must be missing, no worker may be left behind,
// and the state stays where opening had put it.
TEST_F(MeasureDlgTest, AFailedDeviceStartStartsNoThreadsAndKeepsTheRunState) {
    open("fast; run_fail=77");
    tick(2);
    dialog->start_stream();
    EXPECT_TRUE(window.has_message("Start streaming failed with error 77"));
    EXPECT_FALSE(window.has_message_starting("Meas. started"));
    EXPECT_EQ(dialog->get_run_state(), run_device_opened);
    EXPECT_FALSE(dialog->session().workers_running());
}

// Labels are numbered through all print entries: the time takes 38900, the six values of "a" take
// 38901 to 38906, and "b" goes on at 38907. 38909 is the last label, so the third, fourth and
// fifth value of "b" all land there and the constant remains.
TEST_F(MeasureDlgTest, ResultLabelsContinueAcrossPrintEntries) {
    open(quiet_fast,
         "ENTRY_COMMON=\"t\"\n"
         "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" NAME=\"volt\" UNIT=\"V\"\n"
         "ENTRY_PRINT=\"a\" CONDITION=\"0\" VALUES_TO_DLG=\"av1;ma1;fr1;av1;ma1;fr1\"\n"
         "ENTRY_PRINT=\"b\" CONDITION=\"0\" VALUES_TO_DLG=\"av1;ma1;fr1;av1;2.5\"\n");
    // No tick is needed: ACTION 1 in the channel entry has ticked channel 1 during opening.
    dialog->start_stream();
    ASSERT_EQ(dialog->get_run_state(), run_streaming);
    EXPECT_EQ(window.get_text(38900), "time since meas. start [sec]");
    EXPECT_EQ(window.get_text(38901), "value of volt [V]\t");
    EXPECT_EQ(window.get_text(38902), " mov.avg of volt [V]\t");
    EXPECT_EQ(window.get_text(38903), "frequency of volt [Hz]\t");
    EXPECT_EQ(window.get_text(38906), "frequency of volt [Hz]\t");
    EXPECT_EQ(window.get_text(38907), "value of volt [V]\t");
    EXPECT_EQ(window.get_text(38908), " mov.avg of volt [V]\t");
    EXPECT_EQ(window.get_text(38909), "constant 2.5\t"); // the last two overwrite 38909
    finish();
}

// A channel ticked without a channel entry still streams: it gets a default
// entry and its statistics.
TEST_F(MeasureDlgTest, ChannelsWithoutAnEntryGetADefaultOne) {
    open("fast; samples=2500; ch3=steps(1,1,1000)");
    tick(3);
    window.set_text(control_id::jump_threshold + 3, "500");
    dialog->start_stream();
    ASSERT_TRUE(pump_until(window, [&] { return read(dialog->session().counters().points_worked_up) >= 2500; }));
    finish();
    ASSERT_GE(dialog->session().configuration().channels.size(), 4u);
    EXPECT_EQ(dialog->session().configuration().channels[3].name, "ext 3");
    EXPECT_EQ(dialog->session().channel_states().channels[0].jump_count, 2); // 999 -> 0 twice
    EXPECT_TRUE(window.has_message("Channel 3: worked up 2500 pts, 2 jumps over 500, 0 overflows, 0 underflows"));
    EXPECT_TRUE(window.has_message_starting("Time usage for action 10:"));
}

// This mode reads the channels one by one on timer events instead of streaming, so the test plays
// the timer itself.
TEST_F(MeasureDlgTest, GetAllChannelsReadsEveryTickAndAppendsToTheRawDataFile) {
    open("all=const(0); ch1=const(512); ch3=const(-7)");
    window.set_text(control_id::raw_data_filename, path("all.txt"));
    window.select_item(control_id::raw_data_mode, 2);
    dialog->on_combo_selected(control_id::raw_data_mode);
    dialog->on_timer(status_timer_id); // the first event takes the stamp
    dialog->get_all_channels();
    EXPECT_EQ(dialog->get_run_state(), run_get_all_channels);
    // Each of these two events adds one list line and one file line; the event before
    // get_all_channels wrote nothing, as the line count below shows.
    for (int tick = 0; tick < 2; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // ticks are 100 ms apart in a window
        dialog->on_timer(status_timer_id);
    }
    const auto messages = window.messages();
    ASSERT_GE(messages.size(), 3u);
    // Only the first four channels are compared; each value is followed by padding, so the length
    // of 36 ends inside the blanks after channel 4.
    EXPECT_EQ(messages.back().substr(0, 36), "1: 512   | 2: 0   | 3: -7   | 4: 0  ");
    const std::string file = read_file(path("all.txt"));
    // The file uses tabs where the list uses bars, and puts date and time in front. It is read in
    // binary mode, so the carriage return before the line feed is part of the match.
    std::regex line("\\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t1: 512   \t 2: 0   \t 3: -7   \t.*\t 10: 0   \t \r\n");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
    EXPECT_TRUE(std::regex_match(file.substr(0, file.find('\n') + 1), line)) << file;
    // Reading all channels counts as a running measurement, so the close guard holds here too.
    EXPECT_FALSE(dialog->on_ok());
}

TEST_F(MeasureDlgTest, SettingHandlers) {
    open(quiet_fast);
    window.select_item(control_id::debug_level_screen, 4);
    dialog->on_combo_selected(control_id::debug_level_screen);
    EXPECT_EQ(dialog->session().log().debug_level_max.load(), 4);
    // Going to 4 first and then to 0 shows that the handler can lower the level as well as raise
    // it.
    window.select_item(control_id::debug_level_screen, 0);
    dialog->on_combo_selected(control_id::debug_level_screen);
    EXPECT_EQ(dialog->session().log().debug_level_max.load(), 0);
    window.select_item(control_id::request_interval, 9);
    dialog->on_combo_selected(control_id::request_interval);
    EXPECT_EQ(dialog->session().request_interval_ms(), 1000);
    window.set_text(control_id::test_duration, "abc");
    window.set_text(control_id::raw_data_filename, "new.txt");
    // With false the exchange goes from the controls to the members, field by field, and ends at
    // the first one it cannot accept. "abc" is no number, so the duration keeps its 1.0 and the
    // new file name is not taken over.
    EXPECT_FALSE(dialog->exchange_fields(false));
    EXPECT_EQ(dialog->test_duration, 1.0);
    EXPECT_EQ(dialog->raw_data_filename, "c:\\Measure_rd.txt"); // the exchange stopped before it
    window.set_text(control_id::test_duration, " 0 ");
    EXPECT_FALSE(dialog->exchange_fields(false));
    EXPECT_EQ(dialog->test_duration, 0.0); // stored, then refused
    // 31 is 0x1F. Without its low four bits, which Windows reserves in system commands, it is
    // 0x10, the 16 under which opening added the menu entry, so the about box appears.
    dialog->on_system_command(31);
    // The build note names the compiler that made this build and its word size.
#if defined(__clang__)
    const std::string compiler = "Built with Clang ";
#else
    const std::string compiler = "Built with GCC ";
#endif
    EXPECT_EQ(window.about_.rfind(compiler, 0), 0u) << window.about_;
    // The size of a pointer in bytes times 8: 8 bytes give "64-bit program".
    std::string word_size = std::to_string(sizeof(void*) * 8);
    word_size += "-bit program\n";
    EXPECT_NE(window.about_.find(word_size), std::string::npos) << window.about_;
}

} // namespace
