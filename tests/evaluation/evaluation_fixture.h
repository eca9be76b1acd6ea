#pragma once
// What the evaluation and print-entry tests work on: a real configuration,
// message log, run state and device (without a driver; its sample interval
// is set by the test), events that record every call, and a fresh
// directory for real files.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/acquisition/session_events.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/print_entries.h"
#include "measure/analysis/time_usage.h"
#include "measure/config/configuration.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Session events that keep what they are told. Every box is also appended
// to `events`, so tests can see the order of actions.
class RecordingPort : public SessionEvents {
public:
    struct Box {
        std::string text;
        std::string caption;
        BoxKind kind;
    };

    void status_text(StatusBox, std::string_view) override {}
    void status_code(StatusBox, int) override {}
    void result_label(int row, std::string_view text) override { labels[row] = std::string(text); }
    void result_value(int row, std::string_view text) override { values[row] = std::string(text); }
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override;
    void list_add(std::string_view line) override;
    void list_clear() override { list.clear(); }
    void list_set_top(int) override {}
    void hand_over(int level, std::string text) override;

    // Texts of hand-overs and list lines (without the time stamp) that contain `part`.
    int messages_containing(const std::string& part) const;

    std::map<int, std::string> labels; // last text per result row
    std::map<int, std::string> values;
    std::vector<Box> boxes;
    std::vector<std::string> handed_over; // hand-over texts
    std::vector<std::string> list;        // list lines
    std::vector<std::string>* events = nullptr;
};

// The real parts an analysis context refers to, with recording events, the
// context on them and the state of a stream.
struct AnalysisParts {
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
    AnalysisContext context{queue,  run_state,           log,      window, config, counters,
                            device, request_interval_ms, settings, memory};
    StreamState stream; // kept as large as the configuration's tables by the fixture
    TimeUsage usage;
    PrintWork work{usage};

    // The stream's tables as large as the configuration's (new entries in their defaults).
    void match_stream_to_config() {
        if (stream.channels.size() < config.channels.size()) stream.channels.resize(config.channels.size());
        if (stream.prints.size() < config.prints.size()) stream.prints.resize(config.prints.size());
    }
};

class EvaluationTest : public ::testing::Test, protected AnalysisParts {
protected:
    EvaluationTest();
    void SetUp() override;
    void TearDown() override;

    // Adds default channel entries up to `count`.
    void make_channels(int count);
    ChannelEntry& channel(int index) { return config.channels[static_cast<std::size_t>(index)]; }
    // What the stream keeps for channel entry `index`.
    ChannelRun& live(int index) {
        match_stream_to_config();
        return stream.channels[static_cast<std::size_t>(index)];
    }
    // What the stream keeps for print entry `index`.
    PrintRun& print_run(std::size_t index) {
        match_stream_to_config();
        return stream.prints[index];
    }
    // The stream-start state of every channel entry (the values stay).
    void reset_channels();
    // One row: `values` of channels 1.. become their values, then the evaluation
    // and (with `print`) the print entries run for point `point`.
    void row(double point, const std::vector<float>& values, bool print = true, int row_in_block = 0);

    std::string path(const std::string& name) const { return folder_.file(name); }
    static std::string read_all(const std::string& file_name) { return TempFolder::read_file(file_name); }
    static void write_all(const std::string& file_name, const std::string& bytes) {
        TempFolder::write_file(file_name, bytes);
    }
    std::vector<std::string> directory_names() const { return folder_.names(); }

    RawBlock block{0, 1, 1}; // a block of `block_rows` rows for the field test
    TempFolder folder_{"evaluation_test"};
    const std::string dir_ = folder_.path();
};

// A ValueSpec parsed from a configuration text ('av3:2', '2.5', ...).
ValueSpec spec(const std::string& text);
// Parses "a;b;c" like VALUES_TO_FILE does.
std::vector<ValueSpec> specs(const std::string& list);
