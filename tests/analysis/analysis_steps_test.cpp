// The analysis thread's steps on hand-made blocks: the sample intake with its
// counters and jumps, the running-index test and the previous row across
// blocks and streams, the raw data file's rotation, and moving files aside.
#include "measure/analysis/analysis_thread.h"
#include "measure/analysis/move_aside.h"
#include "measure/analysis/raw_data_file.h"
#include "measure/analysis/sample_intake.h"
#include "measure/analysis/stream_file_opening.h"
#include "measure/analysis/suspicious_blocks.h"
#include "tests/support/recording_events.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class AnalysisSteps : public ::testing::Test {
protected:
    void SetUp() override {
        log.attach_events(&window);
        log.set_debug_level_screen(4);
        config.channels.resize(9);
        for (ChannelEntry& entry : config.channels) {
            entry.type = 1;
            entry.action = 1;
        }
        const int32_t channels[] = {1, 8};
        queue.configure({2, channels, 20, queue_mode::keep_count, 100, 100});
        queue.jump_thresholds[0] = 100;
        queue.jump_thresholds[1] = 100;
    }

    // A filled block of rows {a, b}.
    RawBlock* block(int index, const std::vector<std::pair<int16_t, int16_t>>& rows) {
        RawBlock* taken = queue.take_free_block();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            taken->samples()[2 * r] = rows[r].first;
            taken->samples()[2 * r + 1] = rows[r].second;
        }
        taken->fill(index * 0.1 - 0.1, index * 0.1, static_cast<int32_t>(rows.size()), index);
        return taken;
    }

    // One run of the analysis thread over what is queued; it ends after one
    // cycle. `channels` then holds the stream channels as of its last block.
    void run_analysis() {
        run_state.set_run_state(run_stopped);
        AnalysisContext context{queue,    run_state, log,     window,  config,   counters, device, request_interval_ms,
                                settings, memory,    nullptr, nullptr, &snapshot};
        analysis_thread(context);
        window.process_events(0);
        channels = snapshot.read();
    }
    // Stream channel `position` (0: channel 1, 1: channel 8) after the last run.
    const ChannelState& stream_channel(int position) const {
        return channels.channels[static_cast<std::size_t>(position)];
    }

    std::vector<std::string> handed_starting(const std::string& start) {
        std::vector<std::string> found;
        for (const std::string& text : window.handed()) {
            if (text.rfind(start, 0) == 0) found.push_back(text);
        }
        return found;
    }

    static std::string read_file(const fs::path& name) { return TempFolder::read_file(name.string()); }

    TempFolder temp_{"measure_analysis"};
    const fs::path folder = temp_.path();
    RecordingEvents window;
    MessageLog log;
    RunState run_state;
    Configuration config;
    BlockQueue queue;
    RunCounters counters;
    DrDaqDevice device;
    std::atomic<int> request_interval_ms{1};
    AnalysisSettings settings;
    AnalysisMemory memory;
    ChannelSnapshot snapshot;
    ChannelStates channels;
};

TEST_F(AnalysisSteps, IntakeCountsFlowsAndJumpsBeyondTheThreshold) {
    run_analysis(); // nothing queued: only the end statistics
    block(1, {{0, 32767}, {100, -32767}, {-1, -32768}, {100, -32768}, {-1, -32768}});
    run_analysis();
    // channel 1: 0 -> 100 is no jump, 100 -> -1 and -1 -> 100 and 100 -> -1 are.
    EXPECT_EQ(stream_channel(0).jump_count, 3);
    EXPECT_EQ(stream_channel(0).value, -1.0f);
    // channel 8: one overflow, one underflow, -32768 is neither; 32767 -> -32767 jumps once.
    EXPECT_EQ(stream_channel(1).overflow_count, 1);
    EXPECT_EQ(stream_channel(1).underflow_count, 1);
    EXPECT_EQ(stream_channel(1).jump_count, 1); // 32767 -> -32767; -32767 -> -32768 is 1
    const auto jumps = handed_starting("JUMP of ");
    ASSERT_EQ(jumps.size(), 4u);
    EXPECT_EQ(jumps[0], "JUMP of -65534 at channel 8 in running block 1 at index 2, prev_index 0, time 0.040000");
    EXPECT_EQ(jumps[1], "JUMP of -101 at channel 1 in running block 1 at index 4, prev_index 2, time 0.060000");
    EXPECT_TRUE(handed_starting("running block index changed").empty()); // 0 -> 1 is the normal start
}

// The prepared intake against take_row, on two copies of one channel table
// fed the same random blocks: stream lists with gaps, repeats and numbers
// outside the table, samples at and beyond the limits, thresholds from
// negative to the largest. After every row the same values and counters,
// and the same jump messages.
TEST_F(AnalysisSteps, PreparedIntakeGivesWhatTakeRowGives) {
    std::mt19937 random(11);
    StreamState general = start_stream_state(config, StreamCarry{});
    const int16_t specials[] = {32767, -32767, -32768, 0, 32766, -32766};
    const int32_t thresholds[] = {100, 0, -1, 32766, 40000, INT32_MAX, 5};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int n = 1 + static_cast<int>(random() % max_stream_channels);
        std::vector<int32_t> list;
        for (int j = 0; j < n; ++j)
            list.push_back(static_cast<int32_t>(random() % 12) - 1); // -1 and 9 to 10: no entry
        queue.configure({n, list.data(), n * 50, queue_mode::keep_count, 4, 4});
        for (int j = 0; j < n; ++j)
            queue.jump_thresholds[static_cast<std::size_t>(j)] = thresholds[random() % 7];
        RawBlock* filled = queue.take_free_block();
        const int rows = 1 + static_cast<int>(random() % 50);
        for (int i = 0; i < (rows + 1) * n; ++i) // and the previous row of row 0 behind the last
            filled->samples()[i] = random() % 4 == 0 ? specials[random() % 6]
                                                     : static_cast<int16_t>(static_cast<int>(random() % 401) - 200);
        filled->fill(0.0, 0.1, rows, 1 + round);

        StreamState twin_state;
        twin_state.channels = general.channels;
        RecordingEvents general_window, twin_window;
        MessageLog general_log, twin_log;
        general_log.attach_events(&general_window);
        twin_log.attach_events(&twin_window);
        for (MessageLog* side : {&general_log, &twin_log}) {
            side->set_debug_level_screen(4);
            side->debug_level_max.store(2);
        }
        AnalysisContext context{queue,    run_state, general_log,         general_window, config,
                                counters, device,    request_interval_ms, settings,       memory};
        AnalysisContext twin{queue,  run_state,           twin_log, twin_window, config, counters,
                             device, request_interval_ms, settings, memory};
        SampleIntake intake(twin, twin_state);
        for (int k = 0; k < rows; ++k) {
            const int previous = k == 0 ? rows * n : (k - 1) * n;
            take_row(context, general, *filled, k, previous, nullptr);
            intake.take_row(*filled, k, previous, nullptr);
            for (std::size_t c = 0; c < config.channels.size(); ++c) {
                const ChannelRun& a = general.channels[c];
                const ChannelRun& b = twin_state.channels[c];
                ASSERT_EQ(a.value, b.value) << "channel " << c << " row " << k;
                ASSERT_EQ(a.jump_count, b.jump_count) << "channel " << c << " row " << k;
                ASSERT_EQ(a.overflow_count, b.overflow_count) << "channel " << c << " row " << k;
                ASSERT_EQ(a.underflow_count, b.underflow_count) << "channel " << c << " row " << k;
            }
        }
        filled->give_back();
        general_window.process_events(0);
        twin_window.process_events(0);
        EXPECT_EQ(general_window.handed(), twin_window.handed());
    }
    EXPECT_GT(general.channels[1].jump_count, 0);
    EXPECT_GT(general.channels[1].overflow_count, 0);
    EXPECT_GT(general.channels[1].underflow_count, 0);
}

// A channel stuck at its limit for hours of 1 us samples reaches the
// largest count: the counters stay there instead of turning negative.
TEST_F(AnalysisSteps, CountersStopAtTheirLargestValue) {
    StreamState state = start_stream_state(config, StreamCarry{});
    ChannelRun& entry = state.channels[1];
    entry.overflow_count = entry.underflow_count = entry.jump_count = INT32_MAX - 1;
    RawBlock* filled = block(1, {{32767, 0}, {-32767, 0}, {32767, 0}, {-32767, 0}});
    AnalysisContext context{queue,  run_state,           log,      window, config, counters,
                            device, request_interval_ms, settings, memory};
    SampleIntake intake(context, state);
    for (int k = 0; k < filled->count(); ++k)
        intake.take_row(*filled, k, k == 0 ? 0 : (k - 1) * 2, nullptr); // row 0 is its own previous row
    filled->give_back();
    EXPECT_EQ(entry.overflow_count, INT32_MAX);
    EXPECT_EQ(entry.underflow_count, INT32_MAX);
    EXPECT_EQ(entry.jump_count, INT32_MAX);
}

TEST_F(AnalysisSteps, RowZeroComparesWithThePreviousBlockAndGapsAreReported) {
    block(1, {{500, 0}, {0, 0}}); // row 0 of the first block is its own previous row: no jump
    block(2, {{300, 0}});         // 0 -> 300: a jump across the blocks
    run_analysis();
    int jumps = stream_channel(0).jump_count; // over the runs: each run is a stream of its own
    EXPECT_EQ(jumps, 2);                      // 500 -> 0 in block 1, 0 -> 300 into block 2
    block(3, {{300, 0}});
    block(5, {{300, 0}});
    block(7, {{0, 0}}); // compared with the last row of block 5
    run_analysis();
    jumps += stream_channel(0).jump_count;
    const auto changes = handed_starting("running block index changed");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], "running block index changed from 3 to 5");
    EXPECT_EQ(changes[1], "running block index changed from 5 to 7");
    EXPECT_EQ(jumps, 3);
    // The next stream starts at 1 again: reported, and row 0 is its own previous row.
    queue.configure({2, queue.channel_list.data(), 20, queue_mode::keep_count, 100, 100});
    queue.jump_thresholds[0] = 100;
    block(1, {{9000, 0}});
    run_analysis();
    jumps += stream_channel(0).jump_count;
    EXPECT_EQ(handed_starting("running block index changed from 7 to 1").size(), 1u);
    EXPECT_EQ(jumps, 3);
    EXPECT_EQ(read(counters.blocks_worked_up), 6.0);
}

TEST_F(AnalysisSteps, DiskSpaceOfAMissingPathIsIgnoredAndStatisticsCoverTheTable) {
    config.disk_space_limits.push_back({"/no/such/drive/here", 999999999});
    config.channels.resize(4); // entries 0..3
    block(1, {{1, 2}});
    run_analysis();
    window.process_events(0);
    EXPECT_FALSE(window.has_message_starting("MEASUREMENT STOPPED"));
    // The thread ran on this test's thread, the window thread: its list lines went straight to the list.
    std::vector<std::string> statistics;
    for (const std::string& message : window.messages()) {
        if (message.rfind("Channel ", 0) == 0) statistics.push_back(message);
    }
    ASSERT_EQ(statistics.size(), 3u); // channels 1..3
    EXPECT_EQ(statistics[0], "Channel 1: worked up 1 pts, 0 jumps over 100, 0 overflows, 0 underflows");
}

TEST_F(AnalysisSteps, FreeDiskSpaceStopNamesALongPathAndTheFreeBytes) {
    fs::path deep = folder;
    for (int i = 0; i < 12; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    config.disk_space_limits.push_back({deep.string(), INT32_MAX}); // more than any disk has free
    block(1, {{1, 2}});
    // Streaming: the check after the block stops the measurement itself (a
    // second thread stops it all the same after 10 s, so that a test that
    // fails does not hang).
    run_state.set_run_state(run_streaming);
    std::thread stop_anyway([this] {
        for (int i = 0; i < 1000 && run_state.get_run_state() != run_stopped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run_state.set_run_state(run_stopped);
    });
    AnalysisContext context{queue,  run_state,           log,      window, config, counters,
                            device, request_interval_ms, settings, memory, nullptr};
    analysis_thread(context);
    stop_anyway.join();
    window.process_events(0);
    const std::string start = "MEASUREMENT STOPPED BY PROGRAM, as free disk space of " + deep.string() + " is only ";
    std::vector<std::string> stops;
    for (const std::string& message : window.messages()) {
        if (message.rfind("MEASUREMENT STOPPED", 0) == 0) stops.push_back(message);
    }
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].rfind(start, 0), 0u) << stops[0];
    EXPECT_EQ(stops[0].substr(stops[0].size() - 6), " bytes");
}

TEST_F(AnalysisSteps, ASizeLimitBelowOneBlockMovesTheFileAsideAfterABlock) {
    const std::string raw = (folder / "raw.txt").string();
    {
        std::ofstream old(raw, std::ios::binary);
        old << "old\r\n";
    }
    settings.raw_data_mode = raw_data_all;
    settings.raw_data_filename = raw;
    config.raw_data_max_size = 10;
    const int32_t serial = block(1, {{1, 2}, {3, 4}})->serial();
    block(2, {{5, 6}});
    block(3, {{7, 8}});
    run_analysis();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "raw.txt") aside.push_back(entry.path());
    }
    std::sort(aside.begin(), aside.end());
    // A move after every block, also within the same second (the counter
    // after the time stamp keeps the names apart and in order).
    ASSERT_EQ(aside.size(), 3u);
    std::string all;
    for (const fs::path& file : aside)
        all += read_file(file);
    const std::string current = read_file(raw);
    all += current;
    auto block_line = [&](const char* times, int index, int offset, int rows) {
        return std::string(times) + std::to_string(index) + " \t" + std::to_string(serial + offset) + " \t" +
               std::to_string(rows) + " \t last line of block\r\n";
    };
    // Every row exactly once, as if nothing had moved: the newline that ends a
    // block line's row goes with the next row into the new file.
    EXPECT_EQ(all, "old\r\n1\t2\t\r\n3\t4\t" + block_line("0.000000 \t0.100000 \t", 1, 0, 2) + "\r\n5\t6\t" +
                       block_line("0.100000 \t0.200000 \t", 2, 1, 1) + "\r\n7\t8\t" +
                       block_line("0.200000 \t0.300000 \t", 3, 2, 1));
    // A new file begins with an empty line; the last one has no row yet.
    EXPECT_EQ(read_file(aside[1]).substr(0, 2), "\r\n");
    EXPECT_EQ(read_file(aside[2]).substr(0, 2), "\r\n");
    EXPECT_EQ(current, "");
}

// Start Stream checked that the raw data file opens; when the analysis
// thread then cannot open it (held by another writer, the folder gone), the
// rows would be lost without a word: the measurement stops instead, by the
// program, with the file's name and the reason.
TEST_F(AnalysisSteps, ARawDataFileThatNoLongerOpensStopsTheMeasurement) {
    struct Case {
        const char* name;
        std::string file;
        bool hold; // another writer holds the file
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"folder gone", (folder / "gone" / "raw.txt").string(), false, ": No such file or directory."},
        {"held", (folder / "held.txt").string(), true, " is held by another measurement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TextFile> holder;
        if (c.hold) holder = std::make_unique<TextFile>(c.file, stream_file_modes);
        RunState state;
        state.set_run_state(run_streaming);
        RawDataFile raw(log, state);
        EXPECT_FALSE(raw.open_raw_data_file(c.file, 1e9));
        EXPECT_EQ(state.get_run_state(), run_stopped);
        EXPECT_TRUE(state.stopped_by_program());
        window.process_events(0);
        const std::vector<std::string> stops = handed_starting("MEASUREMENT STOPPED: ");
        ASSERT_FALSE(stops.empty());
        EXPECT_NE(stops.back().find(c.file), std::string::npos) << stops.back();
        EXPECT_NE(stops.back().find(c.reason), std::string::npos) << stops.back();
    }
}

TEST_F(AnalysisSteps, MovingAsideNeverReplacesAFile) {
    const fs::path name = folder / "out.txt";
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(aside_name("d:/m/out.txt", now).size(), std::string("d:/m/out_20240115_140305.txt").size());
    std::ofstream(name) << "first";
    ASSERT_EQ(move_aside(name.string()), 0);
    std::ofstream(name) << "second";
    const int second = move_aside(name.string());
    if (second == 0) {
        // The clock went on to the next second between the two moves.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    } else {
        EXPECT_EQ(second, EEXIST);
        EXPECT_EQ(read_file(name), "second"); // left where it was
    }
    std::size_t firsts = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        firsts += read_file(entry.path()) == "first";
    EXPECT_EQ(firsts, 1u);
}

// Raw data mode 1 on hand-made blocks: which blocks reach the file, byte
// for byte as mode 2 would write them. Events: s a step of channel 1 that
// stays (a jump inside the block only), o an overflow and u an underflow
// of channel 8 (each jumps there and back), . a quiet block.
TEST_F(AnalysisSteps, OnlySuspiciousDataWritesEachEventBlockAndTheBlockBeforeItOnce) {
    const std::string raw = (folder / "raw.txt").string();
    settings.raw_data_mode = raw_data_suspicious;
    settings.raw_data_filename = raw;
    const struct {
        const char* blocks;
        std::vector<int> written;
        bool saturated = false;
    } cases[] = {
        {"......", {}},
        {"..s...", {2, 3}},
        {"s.....", {1}},                      // no block before the first
        {".ss..o", {1, 2, 3, 5, 6}},          // adjacent events: each block once
        {"..s.u.", {2, 3, 4, 5}},             // the context of 5 is the block after 3
        {"......", {1, 2, 3, 4, 5, 6}, true}, // a counter at its limit: nothing can be told apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        fs::remove(raw);
        memory = AnalysisMemory{};
        std::vector<std::string> texts; // every block as mode 2 writes it, without the leading newline
        int16_t level = 10;
        const std::string events = c.blocks;
        for (std::size_t b = 0; b < events.size(); ++b) {
            std::vector<std::pair<int16_t, int16_t>> rows{{level, 20}, {level, 20}};
            if (events[b] == 's') rows[1].first = level = static_cast<int16_t>(level + 1000);
            if (events[b] == 'o') rows[0].second = 32767;
            if (events[b] == 'u') rows[0].second = -32767;
            const int index = static_cast<int>(b) + 1;
            const int32_t serial = block(index, rows)->serial();
            char line[160];
            std::snprintf(line, sizeof line, "%.6f \t%.6f \t%i \t%i \t2 \t last line of block\r\n", index * 0.1 - 0.1,
                          index * 0.1, index, serial);
            texts.push_back(std::to_string(rows[0].first) + "\t" + std::to_string(rows[0].second) + "\t\r\n" +
                            std::to_string(rows[1].first) + "\t" + std::to_string(rows[1].second) + "\t" + line);
        }
        if (c.saturated) {
            // A stream whose counter is at its limit from the start: the
            // steps of mode 1 on a state made by hand.
            StreamState state = start_stream_state(config, StreamCarry{});
            state.channels[8].overflow_count = INT32_MAX;
            AnalysisContext context{queue,  run_state,           log,      window, config, counters,
                                    device, request_interval_ms, settings, memory};
            RawDataFile file(log, run_state);
            ASSERT_TRUE(file.open_raw_data_file(raw, config.raw_data_max_size));
            SuspiciousBlocks suspicious;
            while (RawBlock* filled = queue.next_filled_block()) {
                suspicious.before_rows(context, state);
                suspicious.after_rows(context, state, *filled, file);
                filled->give_back();
            }
            file.close_raw_data_file();
        } else {
            run_analysis();
        }
        std::string expected;
        for (int index : c.written) {
            expected += (expected.empty() ? "" : "\r\n") + texts[static_cast<std::size_t>(index - 1)];
        }
        ASSERT_TRUE(fs::exists(raw));
        EXPECT_EQ(read_file(raw), expected);
    }
}

} // namespace
