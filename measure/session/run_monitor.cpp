/*
 * Passes the state of a measuring run on to the optional services: a board read by the metrics
 * server, an MQTT publisher, and the service manager with its watchdog. start() brings up the
 * services the options ask for, and the other methods test for each before using it.
 * stream_starting() lays out the board anew and fills the tables of slots and entries, which the
 * per-block, per-line and disk calls then index, so it has to run before them. File sizes arrive
 * as running totals and go to the board as increments. stop() shuts the services down in a fixed
 * order.
 */
#include "measure/session/run_monitor.h"

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"
#include "measure/analysis/print_entry_texts.h"
#include "measure/config/configuration.h"

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

// Wall clock time, which may jump when the clock is set. A double near 1.7e9 steps by about 2.4e-7
// s, so the nanoseconds are rounded.
double unix_seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

uint64_t whole(double counter) {
    return counter > 0.0 ? static_cast<uint64_t>(counter) : 0;
}

// The items' headings without their tab, each label once: a repeated one
// gets " (2)", " (3)"... so that no value hides another in the JSON object.
std::vector<std::string> item_labels(const PrintEntry& entry, const std::vector<ChannelEntry>& channels) {
    std::vector<std::string> labels;
    for (const ValueSpec& item : entry.values_to_file) {
        std::string label = item_heading_text(item, channels);
        if (!label.empty() && label.back() == '\t') label.pop_back();
        std::string unique = label;
        // Tries further names until one is free. With three headings "U" the third finds "U" and
        // "U (2)" taken and becomes "U (3)". The test runs against all labels so far, so a heading
        // that itself reads "U (2)" is avoided too.
        for (int copy = 2;; ++copy) {
            bool taken = false;
            for (const std::string& other : labels)
                taken = taken || other == unique;
            if (!taken) break;
            unique = label + " (" + std::to_string(copy) + ")";
        }
        // One label per item, in the items' order: stream_starting() and output_line() match
        // labels and values by index.
        labels.push_back(std::move(unique));
    }
    return labels;
}

constexpr const char* user_stop_text = "Measurement stopped";
constexpr const char* program_stop_text = "MEASUREMENT STOPPED BY PROGRAM";

} // namespace

RunMonitor::RunMonitor(RunMonitorOptions options, std::function<void(std::string_view)> report)
    : options_(std::move(options)), report_(std::move(report)) {}

// The feeder's thread calls status_text() on this object, so it must have ended before the members
// go.
RunMonitor::~RunMonitor() {
    stop();
}

// Returns false with the text of the service that failed. The metrics server starts first, so a
// publisher that fails has to take it down again.
bool RunMonitor::start(std::string& error) {
    if (options_.metrics) {
        MetricsServerOptions server_options;
        server_options.listen = *options_.metrics;
        server_ = std::make_unique<MetricsServer>(board_, server_options);
        if (!server_->start(error)) {
            server_.reset();
            return false;
        }
    }
    if (options_.mqtt) {
        PublisherOptions publisher_options;
        publisher_options.broker = *options_.mqtt;
        publisher_options.topic_prefix = options_.topic_prefix;
        publisher_options.report = report_;
        publisher_ = std::make_unique<MqttPublisher>(publisher_options, board_.publisher_counters());
        if (!publisher_->start(error)) {
            publisher_.reset();
            if (server_) server_->stop();
            return false;
        }
    }
    if (options_.service_manager) {
        WatchdogFeeder::Options feeder_options;
        feeder_options.watchdog_interval = ServiceNotifier::watchdog_interval();
        // The feeder looks for progress every half interval: a cycle at
        // least every quarter keeps each look fed.
        const auto quarter =
            std::chrono::duration_cast<std::chrono::milliseconds>(feeder_options.watchdog_interval / 4);
        // An interval of 30 s gives 7500 ms. A quarter below one millisecond is cut to 0 and
        // raised to 1, and the upper bound is applied before the cast to int. Without a watchdog
        // longest_quiet_ms_ keeps its value.
        if (feeder_options.watchdog_interval.count() > 0) {
            longest_quiet_ms_ = std::max(1, static_cast<int>(std::min<int64_t>(quarter.count(), 1000000)));
        }
        feeder_options.status_text = [this] { return status_text(); };
        // The feeder's thread starts in this constructor, so its options must be complete by now.
        feeder_ = std::make_unique<WatchdogFeeder>(notifier_, feeder_options);
    }
    return true;
}

// STOPPING goes out first, as the publisher may then take seconds to send its rest. The metrics
// server ends last, so the board can still be read meanwhile. The analysis thread must have ended
// before, because the publisher requires it.
void RunMonitor::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (options_.service_manager) notifier_.stopping(status_text());
    if (feeder_) feeder_->stop();
    if (publisher_) {
        publisher_->stop();
        // The publisher reports drops at most every 10 s; the last ones
        // would go unsaid without this sum.
        const PublisherCounters& counters = board_.publisher_counters();
        // Read only after the publisher stopped, since messages left over from its drain count as
        // dropped too.
        const uint64_t dropped = counters.dropped.load(std::memory_order_relaxed);
        if (dropped > 0 && report_) {
            report_("MQTT: " + std::to_string(dropped) + " messages dropped in this run, " +
                    std::to_string(counters.published.load(std::memory_order_relaxed)) + " published");
        }
    }
    if (server_) server_->stop();
}

// Runs on the feeder's thread as well as in stop(), so it takes everything from one snapshot of
// the board and touches no other member.
std::string RunMonitor::status_text() const {
    const BoardSnapshot board = board_.snapshot();
    return run_status_text(board.run_state_text, board.progress.rows_worked_up, board.values_lost);
}

void RunMonitor::refresh(const SessionStatus& status, const MessageLog& log) {
    board_.set_run_state(status.run_state, status.run_state_text);
    board_.set_values_lost(status.values_lost);
    board_.set_part_figures({status.parts_kept, status.parts_compressed, status.part_bytes_compressed,
                             status.part_compressed_bytes, status.parts_deleted, status.part_bytes_deleted});
    if (debug_slot_ >= 0) {
        // The log gives a running total and the board takes increments: 1000 and then 1500 adds
        // 500. The total must not fall within a stream, or the unsigned difference wraps.
        const uint64_t bytes = log.debug_file_bytes();
        board_.add_file_bytes(debug_slot_, bytes - debug_bytes_seen_);
        debug_bytes_seen_ = bytes;
        // The window may name another debug file during a stream.
        std::string name = log.debug_filename();
        if (name != debug_name_) {
            board_.set_file_name(debug_slot_, name);
            debug_name_ = std::move(name);
        }
    }
}

void RunMonitor::stream_starting(const Configuration& config, const BlockQueue& queue,
                                 const std::string& raw_data_filename, bool raw_data_written,
                                 const std::string& debug_filename) {
    board_.clear_layout();
    board_.set_progress({});
    board_.set_values_lost(0);
    for (int k = 0; k < queue.channels && k < max_stream_channels; ++k) {
        const int channel = queue.channel_list[static_cast<std::size_t>(k)];
        // Channel numbers count from 1, and k is only the place in the queue's list. A number the
        // board has no room for is left out; one beyond the configuration still appears, with
        // empty name and unit.
        if (channel < 1 || channel > board_channel_count) continue;
        if (static_cast<std::size_t>(channel) < config.channels.size()) {
            const ChannelEntry& entry = config.channels[static_cast<std::size_t>(channel)];
            board_.set_channel(channel, entry.name, entry.unit);
        } else {
            board_.set_channel(channel, "", "");
        }
        board_.set_channel_figures(channel, {});
    }
    // Slot -1 makes block_worked_up() skip the raw data file.
    raw_slot_ = raw_data_written ? board_.add_file(FileRole::raw_data, raw_data_filename) : -1;
    raw_bytes_seen_ = 0;
    entries_.clear();
    entries_.reserve(config.prints.size());
    for (const PrintEntry& print : config.prints) {
        EntryLine entry;
        entry.name = print.name;
        // An entry without values to file is still added below, so that entries_ has the same
        // indexes as config.prints.
        if (!print.values_to_file.empty()) {
            entry.file_slot = board_.add_file(FileRole::output, print.filename);
            entry.labels = item_labels(print, config.channels);
            entry.values.resize(entry.labels.size());
            // The label is a view into entry.labels, so that vector must not grow or change
            // afterwards.
            for (std::size_t i = 0; i < entry.labels.size(); ++i)
                entry.values[i].label = entry.labels[i];
        }
        entries_.push_back(std::move(entry));
    }
    // The views into `labels` survive moving the entry: a moved vector keeps its elements.
    debug_name_ = debug_filename;
    debug_slot_ = board_.add_file(FileRole::debug, debug_filename);
    debug_bytes_seen_ = 0;
    disk_slots_.clear();
    disk_minimum_.clear();
    disk_paths_.clear();
    // The three disk vectors run in parallel; free_disk_space() uses the limit's place in the
    // configuration as index.
    for (const DiskSpaceLimit& limit : config.disk_space_limits) {
        disk_slots_.push_back(board_.add_disk(limit.path));
        disk_paths_.push_back(limit.path);
        // Converted to bytes to compare with the free space: a minimum of 500 becomes 500,000,000.
        disk_minimum_.push_back(static_cast<double>(limit.minimum) * 1e6);
    }
    // Otherwise the stop reason of an earlier stream would be reported for this one.
    program_stop_text_.clear();

    const double now = unix_seconds_now();
    board_.set_stream_start(now);
    board_.set_run_state(run_streaming, "streaming");
    if (publisher_) publisher_->publish_event({EventKind::stream_started, now, "Stream started", 0, 0.0});
    // The service manager hears READY once, when the first stream runs.
    if (options_.service_manager && !ready_sent_) {
        ready_sent_ = true;
        notifier_.ready(run_status_text("streaming", 0, 0));
    }
}

// A stop by the program is reported with the first reason that write_error() or free_disk_space()
// noted, or with the general text when there is none.
void RunMonitor::stream_ended(bool stopped_by_program) {
    const std::string text =
        !stopped_by_program ? user_stop_text : (program_stop_text_.empty() ? program_stop_text : program_stop_text_);
    if (publisher_) publisher_->publish_event({EventKind::stream_stopped, unix_seconds_now(), text, 0, 0.0});
}

void RunMonitor::device_error(int status, std::string_view text) noexcept {
    char head[96];
    std::snprintf(head, sizeof head, "get_streaming_values() failed with error %i: ", status);
    // Joining the texts may allocate and throw, which must not leave a noexcept method; the
    // fallback stores the head from the stack buffer alone.
    try {
        board_.set_last_device_error(std::string(head) + std::string(text), unix_seconds_now());
    } catch (...) {
        board_.set_last_device_error(head, unix_seconds_now());
    }
}

void RunMonitor::block_worked_up(const WorkedUpBlock& block) noexcept {
    const RunCounters& counters = block.counters;
    const double got = read(counters.blocks_got);
    const double done = read(counters.blocks_worked_up);
    // The third figure is the blocks still waiting: 120 got and 117 worked up give 3. whole()
    // turns a negative difference into 0.
    board_.set_progress({whole(read(counters.points_worked_up)), whole(done), whole(got - done)});
    for (const MonitoredChannel& channel : block.channels) {
        if (channel.channel < 1 || channel.channel > board_channel_count) continue;
        ChannelFigures figures;
        // A negative count becomes 0 here, as the cast would turn it into a huge number.
        figures.overflows = static_cast<uint64_t>(channel.overflows > 0 ? channel.overflows : 0);
        figures.underflows = static_cast<uint64_t>(channel.underflows > 0 ? channel.underflows : 0);
        figures.jumps = static_cast<uint64_t>(channel.jumps > 0 ? channel.jumps : 0);
        figures.value = channel.value;
        figures.average = channel.average;
        board_.set_channel_figures(channel.channel, figures);
    }
    if (raw_slot_ >= 0) {
        board_.add_file_bytes(raw_slot_, block.raw_data_bytes - raw_bytes_seen_);
        raw_bytes_seen_ = block.raw_data_bytes;
    }
    for (std::size_t i = 0; i < entries_.size() && i < block.output_bytes.size(); ++i) {
        EntryLine& entry = entries_[i];
        if (entry.file_slot < 0) continue;
        board_.add_file_bytes(entry.file_slot, block.output_bytes[i] - entry.bytes_seen);
        entry.bytes_seen = block.output_bytes[i];
    }
    if (feeder_) feeder_->progress();
}

// Reports progress for cycles without a block too, so that a run waiting for data does not look
// hung. progress() is a plain load and store, so this and block_worked_up() must be called from
// the same thread.
void RunMonitor::cycle_done() noexcept {
    if (feeder_) feeder_->progress();
    if (options_.stall_after) stall_if_asked();
}

void RunMonitor::stall_if_asked() noexcept {
    const auto now = std::chrono::steady_clock::now();
    // A default time point means no cycle was seen yet; the delay counts from the first cycle, not
    // from start().
    if (first_cycle_ == std::chrono::steady_clock::time_point{}) first_cycle_ = now;
    if (!stalled_ && now - first_cycle_ >= *options_.stall_after) {
        stalled_ = true;
        // Holds the calling thread once. No progress is reported during the sleep, so the feeder
        // leaves out its pings if it lasts long enough.
        std::this_thread::sleep_for(options_.stall_for);
    }
}

// Fills the values prepared in stream_starting(), so nothing is allocated per line. `index` is the
// entry's place in config.prints. A line the publisher drops is not tried again.
void RunMonitor::output_line(std::size_t index, std::span<const double> values, double point_number,
                             double run_seconds) noexcept {
    if (!publisher_ || index >= entries_.size()) return;
    EntryLine& entry = entries_[index];
    for (std::size_t i = 0; i < entry.values.size() && i < values.size(); ++i)
        entry.values[i].value = values[i];
    PrintLine line;
    line.entry = entry.name;
    line.unix_seconds = unix_seconds_now();
    line.run_seconds = run_seconds;
    line.point = point_number;
    line.values = entry.values.data();
    line.value_count = entry.values.size();
    publisher_->publish_line(line);
}

void RunMonitor::alarm(int channel, double average, std::string_view text) noexcept {
    board_.count_alarm();
    if (publisher_) publisher_->publish_event({EventKind::alarm, unix_seconds_now(), text, channel, average});
}

void RunMonitor::write_error(std::string_view text) noexcept {
    board_.set_last_write_error(text, unix_seconds_now());
    try {
        // The first cause is kept; later errors only reach the board. If the copy fails,
        // stream_ended() falls back to the general text.
        if (program_stop_text_.empty()) program_stop_text_ = std::string(text);
    } catch (...) {}
}

// Only notes the reason for the stop; it does not end the run itself.
void RunMonitor::free_disk_space(std::size_t limit, double free_bytes) noexcept {
    if (limit >= disk_slots_.size()) return;
    board_.set_free_disk_bytes(disk_slots_[limit], free_bytes);
    if (free_bytes < disk_minimum_[limit] && program_stop_text_.empty()) {
        // The analysis thread's own text of this stop.
        try {
            const std::string& path = disk_paths_[limit];
            // The fixed words take 69 bytes and %g at most 13, so 96 beyond the path leaves room
            // for the closing zero.
            std::string text(path.size() + 96, '\0');
            const int length = std::snprintf(
                text.data(), text.size(), "MEASUREMENT STOPPED BY PROGRAM, as free disk space of %s is only %g bytes",
                path.c_str(), free_bytes);
            // Cuts off the unused zero bytes; a failed snprintf leaves an empty text, which counts
            // as no reason.
            text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            program_stop_text_ = std::move(text);
        } catch (...) {}
    }
}
