/*
 * Supplies the recording window port and the base fixture that let the evaluation tests drive
 * channel evaluation in memory. A test fills the config, has the stream matched to it, and feeds
 * rows through the evaluation. It then checks the live channel state or the messages the port
 * kept.
 */
#include "evaluation_fixture.h"

#include "common/text_utils.h"
#include "measure/analysis/channel_evaluation.h"

int RecordingPort::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    boxes.push_back({std::string(text), std::string(caption), kind});
    // The list is optional and belongs to the test, which can log other actions there too and so
    // check their order relative to the box.
    if (events) events->push_back("box");
    return answer_ok;
}
void RecordingPort::list_add(std::string_view line) {
    // Keeps only what follows the first five-character separator, so "a  |  b" is stored as "b"; a
    // line without one is kept whole.
    const auto bar = line.find("  |  ");
    list.emplace_back(bar == std::string_view::npos ? line : line.substr(bar + 5));
}
void RecordingPort::hand_over(int, std::string text) {
    handed_over.push_back(std::move(text));
}

// Counts matching texts, not occurrences; a text present in both records counts twice.
int RecordingPort::messages_containing(const std::string& part) const {
    int n = 0;
    for (const auto& text : handed_over)
        n += text.find(part) != std::string::npos;
    for (const auto& text : list)
        n += text.find(part) != std::string::npos;
    return n;
}

EvaluationTest::EvaluationTest() = default;

void EvaluationTest::SetUp() {
    log.attach_events(&window);
    log.set_debug_level_screen(4);
    log.debug_level_max.store(1);
    device.sample_interval = 0.001;
    device.run_clock.restart();
    run_state.set_run_state(run_streaming);
}

void EvaluationTest::TearDown() {
    match_stream_to_config();
    close_output_files(context, stream);
}

// Only grows the table: with 4 entries, a count of 2 removes nothing.
void EvaluationTest::make_channels(int count) {
    while (static_cast<int>(config.channels.size()) < count)
        config.channels.emplace_back();
    match_stream_to_config();
}

void EvaluationTest::reset_channels() {
    match_stream_to_config();
    for (std::size_t c = 0; c < config.channels.size(); ++c) {
        const ChannelEntry& entry = config.channels[c];
        ChannelRun& run = stream.channels[c];
        run.last_crossing = -1.0;
        run.jump_count = run.overflow_count = run.underflow_count = 0;
        run.mav.set_size(0);
        run.frequency_mav.set_size(0);
        run.previous_average = 0.0f;
        run.frequency = -1.0f;
        // The adaptive marker is not a size, so that mode starts with a window of 5.
        run.frequency_mav.set_size(
            entry.frequency_count == frequency_count_adaptive ? 5u : static_cast<uint32_t>(entry.frequency_count));
    }
}

// The first value goes to channel 1; channels beyond the given values keep their last value.
// Evaluation comes first so that printing sees this row's results.
void EvaluationTest::row(double point, const std::vector<float>& values, bool print, int row_in_block) {
    for (std::size_t i = 0; i < values.size(); ++i)
        live(static_cast<int>(i) + 1).value = values[i];
    evaluate_channels(context, stream, row_in_block, point);
    if (print) run_print_entries(context, stream, work, block, row_in_block, point);
}

ValueSpec spec(const std::string& text) {
    ValueSpec result;
    parse_value_spec(text, result);
    return result;
}

std::vector<ValueSpec> specs(const std::string& list) {
    std::vector<ValueSpec> result;
    // Declared outside the loop, so anything the parser leaves untouched carries over from the
    // previous field.
    ValueSpec working;
    for (int i = 0; i < count_fields(list, ';'); ++i) {
        parse_value_spec(get_field(list, ';', i), working);
        result.push_back(working);
    }
    return result;
}
