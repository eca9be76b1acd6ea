#include "measure/analysis/analysis_thread.h"

#include "common/stopwatch.h"
#include "measure/acquisition/measurement_thread.h"
#include "measure/analysis/alarm_actions.h"
#include "measure/analysis/evaluation_plan.h"
#include "measure/analysis/free_disk_space.h"
#include "measure/analysis/print_entries.h"
#include "measure/analysis/raw_data_file.h"
#include "measure/analysis/sample_intake.h"
#include "measure/analysis/suspicious_blocks.h"
#include "measure/analysis/time_usage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr double output_sync_period_s = 1.0;
// The longest the thread sleeps while no block comes (a slow stream), so
// that the monitor sees its cycles and a plot bucket that found the ring
// full goes out.
constexpr double quiet_wait_longest_s = 1.0;
// Before such a sleep the files go to the disk when their sync would come
// due this much later: one wake-up instead of two, a few tenths early.
constexpr double quiet_sync_early_s = 0.25;

// The stream's state: the one made at the start, or a new one.
StreamState take_starting_state(AnalysisContext& context) {
    if (context.starting_state == nullptr) return start_stream_state(context.config, context.memory.carry);
    StreamState state = std::move(*context.starting_state);
    *context.starting_state = StreamState{};
    return state;
}

// The working state of one run of the thread, that is of one stream: the
// stream's own state and the steps prepared on it.
struct AnalysisRun {
    AnalysisContext& context;
    TimeUsage time_usage;
    StreamState state;
    SampleIntake intake;
    EvaluationPlan evaluation;
    PrintWork print_work;
    RawDataFile raw;
    // Raw data mode 1: rows go to the file only with the blocks around an event.
    const bool only_suspicious;
    SuspiciousBlocks suspicious;
    Stopwatch output_sync_clock{unit_seconds};
    uint64_t output_bytes_synced = 0; // of all output files, at the last sync
    // What the monitor is told at a block's end, kept to spare allocations.
    std::array<MonitoredChannel, max_stream_channels> monitored_channels{};
    std::vector<uint64_t> output_bytes;

    explicit AnalysisRun(AnalysisContext& analysis)
        : context(analysis),
          state(take_starting_state(analysis)),
          intake(analysis, state),
          evaluation(analysis, state),
          print_work(time_usage),
          raw(analysis.log, analysis.run_state),
          only_suspicious(analysis.settings.raw_data_mode == raw_data_suspicious) {
        raw.set_monitor(analysis.monitor);
        raw.set_parts(analysis.parts);
        if (!analysis.settings.description.channels.empty()) {
            raw.set_description(&analysis.settings.description);
        }
        if (analysis.monitor != nullptr && analysis.monitor->wants_output_lines()) {
            print_work.line_monitor = analysis.monitor;
        }
    }

    // Output files go to the system at every block end and to the disk at
    // least once a second (or when that comes due within `early_s`).
    void flush_outputs(double early_s = 0.0) {
        const bool sync = output_sync_clock.elapsed() >= output_sync_period_s - early_s;
        flush_output_files(context, state, sync);
        if (sync) {
            output_sync_clock.restart();
            output_bytes_synced = output_bytes_written();
        }
    }

    uint64_t output_bytes_written() const {
        uint64_t bytes = 0;
        for (const PrintRun& print : state.prints)
            bytes += print.bytes_written;
        return bytes;
    }

    // How long the thread may sleep while no block comes: until the files
    // written since their last sync are due to go to the disk, at most
    // quiet_wait_longest_s, and no longer than the monitor allows.
    int quiet_wait_ms() const {
        double seconds = std::min(quiet_wait_longest_s, raw.seconds_until_sync());
        if (output_bytes_written() != output_bytes_synced) {
            seconds = std::min(seconds, output_sync_period_s - output_sync_clock.elapsed());
        }
        int milliseconds = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
        if (context.monitor != nullptr && context.monitor->longest_quiet_ms() > 0) {
            milliseconds = std::min(milliseconds, context.monitor->longest_quiet_ms());
        }
        return milliseconds;
    }
};

void check_free_disk_space(AnalysisContext& context) {
    const std::vector<DiskSpaceLimit>& limits = context.config.disk_space_limits;
    for (std::size_t index = 0; index < limits.size(); ++index) {
        const DiskSpaceLimit& limit = limits[index];
        double free_bytes = 0.0;
        // A path whose free space cannot be found out never stops the stream.
        const bool known = free_bytes_for_user(limit.path, free_bytes);
        if (known && context.monitor != nullptr) {
            context.monitor->free_disk_space(index, free_bytes);
        }
        // The minimum is in units of 1000000 bytes: with a minimum of 500, 400000000 free bytes
        // count as 400 and stop the stream. The run state is tested so that a stream already
        // stopped is not stopped and logged again.
        if (known && limit.minimum > free_bytes * 0.000001 && context.run_state.get_run_state() != run_stopped) {
            context.run_state.stop_by_program();
            // Room for a path of any length and the number after it.
            std::string text(limit.path.size() + 96, '\0');
            const int length = std::snprintf(
                text.data(), text.size(), "MEASUREMENT STOPPED BY PROGRAM, as free disk space of %s is only %g bytes",
                limit.path.c_str(), free_bytes);
            // Cuts off the unused zero bytes, which would otherwise be part of the logged text.
            text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            context.log.log_message(text, log_level::important, log_target::file_and_list);
        }
    }
}

// The figures of the block just counted, for the monitor.
void tell_monitor_block(AnalysisRun& run) {
    const AnalysisContext& context = run.context;
    const BlockQueue& queue = context.block_queue;
    const std::vector<ChannelRun>& channels = run.state.channels;
    std::size_t count = 0;
    for (int k = 0; k < queue.channels && k < max_stream_channels; ++k) {
        const int32_t channel = queue.channel_list[static_cast<std::size_t>(k)];
        if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) continue;
        const ChannelRun& entry = channels[static_cast<std::size_t>(channel)];
        run.monitored_channels[count++] = {channel,          entry.value,          entry.mav.average(),
                                           entry.jump_count, entry.overflow_count, entry.underflow_count};
    }
    const std::vector<PrintRun>& prints = run.state.prints;
    run.output_bytes.resize(prints.size());
    for (std::size_t i = 0; i < prints.size(); ++i)
        run.output_bytes[i] = prints[i].bytes_written;
    context.monitor->block_worked_up(
        {context.counters, {run.monitored_channels.data(), count}, run.raw.bytes_written(), run.output_bytes});
}

void work_up_block(AnalysisRun& run, RawBlock& block) {
    AnalysisContext& context = run.context;
    AnalysisMemory& memory = context.memory;
    TimeUsage& usage = run.time_usage;
    const int channels = block.channels();
    const int count = block.count();
    int16_t* samples = block.samples();
    char text[160];

    if (block.running_index() != memory.last_running_index + 1) {
        std::snprintf(text, sizeof text, "running block index changed from %i to %i", memory.last_running_index,
                      block.running_index());
        context.log.log_message(text, log_level::important, log_target::file_and_hand_over);
    }
    // The previous row of row 0 goes behind the last row (the buffer has room).
    const int previous_of_first = count * channels;
    const int16_t* previous_row = block.running_index() == 1 ? samples : memory.last_row.data();
    std::memmove(samples + previous_of_first, previous_row,
                 sizeof(int16_t) * static_cast<std::size_t>(std::min(channels, max_stream_channels)));
    usage.checkpoint(usage_action::take_block);

    RawDataFile* raw = run.raw.is_open() && !run.only_suspicious ? &run.raw : nullptr;
    if (run.only_suspicious) {
        run.suspicious.before_rows(context, run.state);
    }
    PlotFeed* plot = count > 0 ? context.plot_feed : nullptr;
    if (plot != nullptr) plot->begin_block(block);
    const double first_point = read(context.counters.points_worked_up);
    for (int k = 0; k < count; ++k) {
        run.intake.take_row(block, k, k == 0 ? previous_of_first : (k - 1) * channels, raw);
        usage.checkpoint(usage_action::sample_intake);
        if (raw != nullptr) {
            raw->write_raw_row();
            usage.checkpoint(usage_action::raw_row);
        }
        const double point_number = first_point + k;
        run.evaluation.evaluate(point_number);
        if (plot != nullptr) plot->take_row(k);
        usage.checkpoint(usage_action::evaluation);
        run_print_entries(context, run.state, run.print_work, block, k, point_number);
    }

    memory.last_running_index = block.running_index();
    std::memcpy(memory.last_row.data(), samples + static_cast<std::ptrdiff_t>(count - 1) * channels,
                sizeof(int16_t) * static_cast<std::size_t>(std::min(channels, max_stream_channels)));
    if (plot != nullptr) plot->end_block();
    if (run.only_suspicious) {
        run.suspicious.after_rows(context, run.state, block, run.raw);
    } else if (run.raw.is_open()) {
        run.raw.end_raw_block(block);
    }
    check_output_sizes(context, run.state);
    run.flush_outputs();
    const int32_t running_index = block.running_index();
    block.give_back(); // the measurement thread may reuse it now
    add_to(context.counters.blocks_worked_up, 1.0);
    if (context.snapshot != nullptr) {
        context.snapshot->publish(context.block_queue, run.state, read(context.counters.blocks_worked_up));
    }
    add_to(context.counters.points_worked_up, count);
    if (context.monitor != nullptr) {
        tell_monitor_block(run);
    }
    if (context.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::progress) {
        std::snprintf(text, sizeof text, "Worked up block with running index %i", running_index);
        context.log.log_message(text, log_level::progress, log_target::file_and_hand_over);
    }
    check_free_disk_space(context);
    usage.checkpoint(usage_action::block_end);
}

// The threshold for the statistics line of channel `channel`: that of its
// stream position, or, for a channel that was not streamed, the n-th one.
int32_t statistics_threshold(const BlockQueue& queue, int channel, int line) {
    // Thresholds are stored by stream position, not by channel number: with channels 2 and 5
    // streamed, that of channel 5 is at position 1.
    for (int k = 0; k < queue.channels && k < max_stream_channels; ++k) {
        if (queue.channel_list[static_cast<std::size_t>(k)] == channel) {
            return queue.jump_thresholds[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
        }
    }
    // The line number is held to the last position, so that it cannot index past the array.
    return queue.jump_thresholds[static_cast<std::size_t>(std::min(line, max_stream_channels - 1))].load(
        std::memory_order_relaxed);
}

void report_statistics(AnalysisRun& run) {
    AnalysisContext& context = run.context;
    const auto& channels = context.config.channels;
    const int last = std::min<int>(10, static_cast<int>(channels.size()) - 1);
    int line = 0;
    char text[300];
    for (int c = 1; c <= last; ++c) {
        const ChannelRun& entry = run.state.channels[static_cast<std::size_t>(c)];
        if (channels[static_cast<std::size_t>(c)].is_measured()) {
            std::snprintf(
                text, sizeof text, "Channel %i: worked up %g pts, %i jumps over %i, %i overflows, %i underflows", c,
                read(context.counters.points_worked_up), entry.jump_count,
                statistics_threshold(context.block_queue, c, line), entry.overflow_count, entry.underflow_count);
            context.log.log_message(text, log_level::important, log_target::file_and_list);
            ++line;
        }
    }
    report_skipped_alarm_programs(context, run.state);
    context.log.log_message(run.time_usage.text(), log_level::important, log_target::file_and_list);
}

} // namespace

void analysis_thread(AnalysisContext& context) {
    auto run = std::make_unique<AnalysisRun>(context);
    const unsigned long thread_id = current_thread_id();
    char text[160];
    std::snprintf(text, sizeof text, "running thread-ID %lu", thread_id);
    context.events.status_text(StatusBox::analysis_text, text);
    context.events.status_code(StatusBox::analysis_points, 0);
    if (context.settings.raw_data_mode >= raw_data_suspicious) {
        run->raw.open_raw_data_file(context.settings.raw_data_filename, context.config.raw_data_max_size);
    }
    const std::vector<PrintEntry>& prints = context.config.prints;
    for (std::size_t index = 0; index < prints.size(); ++index) {
        if (!prints[index].values_to_file.empty()) {
            work_up_data(context, prints[index], run->state.prints[index]);
        }
    }
    prepare_print_rows(context, run->state, run->print_work);
    if (context.plot_feed != nullptr) context.plot_feed->take_sources(run->state);

    bool last_cycle = false;
    while (true) {
        if (!last_cycle && context.run_state.get_run_state() == run_stopped) {
            // Blocks are still coming until the measurement thread has ended.
            if (context.workers != nullptr && context.workers->running(action_measurement) > 0) {
                while (RawBlock* block = context.block_queue.next_filled_block()) {
                    work_up_block(*run, *block);
                }
                if (context.monitor != nullptr) {
                    context.monitor->cycle_done();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::snprintf(text, sizeof text, "working up rest of data, thread-ID %lu", thread_id);
            context.events.status_text(StatusBox::analysis_text, text);
            last_cycle = true;
        }
        const uint64_t handed_over = context.block_queue.hand_overs(); // before the blocks are taken
        bool worked_up = false;
        while (RawBlock* block = context.block_queue.next_filled_block()) {
            work_up_block(*run, *block);
            worked_up = true;
        }
        if (context.plot_feed != nullptr) context.plot_feed->hand_over_waiting();
        run->raw.sync_if_due();
        run->flush_outputs();
        // The pause after a cycle that had blocks: the next cycle takes what
        // came meanwhile in one go. A stop ends it at once.
        if (worked_up || last_cycle) {
            context.run_state.wait_for_stop(context.request_interval_ms.load(std::memory_order_relaxed));
        }
        if (!last_cycle && context.block_queue.hand_overs() == handed_over) {
            // No block came meanwhile (a slow stream): asleep until the
            // measurement thread hands one over, instead of a cycle per pause.
            run->raw.sync_if_due(quiet_sync_early_s);
            run->flush_outputs(quiet_sync_early_s);
            context.block_queue.wait_for_hand_over(context.run_state, handed_over, run->quiet_wait_ms());
        }
        run->time_usage.checkpoint(usage_action::pause);
        if (context.monitor != nullptr) {
            context.monitor->cycle_done();
        }
        if (last_cycle) {
            break;
        }
    }

    run->raw.close_raw_data_file();
    close_output_files(context, run->state);
    report_statistics(*run);
    keep_for_next_stream(run->state, context.memory.carry);
    std::snprintf(text, sizeof text, "thread %lu worked up %g pts/ch", thread_id,
                  read(context.counters.points_worked_up));
    context.events.status_text(StatusBox::analysis_text, text);
}
