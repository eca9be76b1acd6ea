/*
 * Takes one measuring session from opening the unit through its streams to shutdown.
 * configured_request turns the loaded configuration and the current settings into a StreamRequest;
 * start checks it, prepares files, averaging state and block queue, starts the device and last of
 * all the measurement and analysis workers. Both workers are handed the same block queue, run
 * state, counters and log, so the preparation has to be finished before they start. stop only sets
 * the run state, shutdown also joins the workers, and on_workers_ended reports how the stream
 * ended. Setting changes made during a stream are logged; refresh_status pushes figures to the
 * front end, while status returns them as a copy.
 */
#include "measure/session/session.h"

#include "common/exact_number.h"
#include "measure/acquisition/measurement_thread.h"
#include "measure/analysis/analysis_thread.h"
#include "measure/analysis/description_file.h"
#include "measure/analysis/stream_preparation.h"
#include "measure/config/configuration_warnings.h"
#include "measure/config/threshold_field.h"
#include "measure/session/stream_files.h"
#include "measure/session/stream_record.h"

#include <cstdio>
#include <cstdlib>

#ifndef MEASURE_VERSION
#define MEASURE_VERSION "unknown" // set from the project's version by the build
#endif

namespace {
// The program's file names until the configuration or the user names others.
constexpr const char* default_debug_filename = "c:\\pico.log";
constexpr const char* default_raw_data_filename = "c:\\pico_rd.txt";
} // namespace

const char* const program_started_simulated_text =
    "Program started with the simulated unit: its values are invented, no DrDAQ is read";
const char* const streaming_simulated_text = "Streaming the simulated unit: its values are invented, not measured";
const char* const simulated_status_prefix = "simulated unit: ";
const char* const stopped_by_program_text = "stopped by program";

// The callbacks given to workers_ capture this, so the Session has to stay at its address for as
// long as workers_ can call them: one runs a worker's body, the other reports the end of the
// stream.
Session::Session(SessionEvents& events, std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds)
    : events_(events),
      device_(std::move(driver), ready_wait_seconds),
      workers_([this](int action) { run_thread_action(action); }, events, [this] { on_workers_ended(); }) {
    log_.attach_events(&events_);
}

// Joins the workers before any member goes away, because their contexts are built from the queue,
// log, counters and configuration held here.
Session::~Session() {
    shutdown();
}

void Session::attach_front_end_thread() {
    log_.attach_events(&events_);
}

void Session::log_program_started() {
    log_.log_message(simulated_unit() ? program_started_simulated_text : "Program started", log_level::important,
                     log_target::file_and_list);
}

// Returns the driver call's result, 0 for success. The run state moves to run_device_opened only
// then; after a failure it stays as it was.
int Session::open_device() {
    const int result = device_.open_unit();
    if (result == 0) {
        run_state_.set_run_state(run_device_opened);
    }
    return result;
}

// The old warnings and the carried values are dropped before the load is tried, so they are gone
// even when it fails. The new warnings are only turned into lines here; start writes them to the
// log.
int Session::load_configuration(const std::string& file_name, std::string& error_text) {
    config_warning_lines_.clear();
    analysis_memory_.carry = StreamCarry{}; // the last stream's values belong to the old configuration
    const int result = config_.load_configuration(file_name, error_text);
    if (result == 0) {
        for (const ConfigWarning& warning : configuration_warnings(config_, file_name)) {
            config_warning_lines_.push_back(config_warning_line(file_name, warning));
        }
    }
    return result;
}

// Returns false and changes nothing while a worker runs, since the analysis thread is handed
// config_. Otherwise the configuration, its warning lines and the carried values are reset
// together, as each belongs to the old configuration.
bool Session::reset_configuration() {
    if (workers_.running() > 0) return false;
    config_ = Configuration{};
    config_warning_lines_.clear();
    analysis_memory_.carry = StreamCarry{};
    return true;
}

// Builds the request that start would get if the user changed nothing. Channels are numbered from
// 1, so entry 0 is skipped, and entries beyond max_stream_channels are ignored. A channel that is
// not measured keeps no_jump_threshold.
StreamRequest Session::configured_request() const {
    StreamRequest request;
    request.jump_thresholds.fill(no_jump_threshold);
    for (std::size_t i = 1; i < config_.channels.size() && i <= max_stream_channels; ++i) {
        const ChannelEntry& entry = config_.channels[i];
        if (entry.is_measured()) {
            request.channels[i] = true;
            request.jump_thresholds[i] = jump_threshold_field_value(entry.jump_threshold);
        }
    }
    // The interval as the window shows it (every digit) and reads it back.
    request.interval_us = read_interval(exact_number_text(config_.measurement_interval));
    request.raw_data_filename =
        config_.raw_data_filename.empty() ? default_raw_data_filename : config_.raw_data_filename;
    request.raw_data_rotate = config_.raw_data_rotate;
    request.debug_filename = config_.log_filename.empty() ? default_debug_filename : config_.log_filename;
    // From here on the values are the settings in force now, not the configuration's. A raw data
    // mode set during a stream therefore reaches the next request through this load.
    request.raw_data_mode = raw_data_mode_.load();
    request.debug_level_file = log_.debug_level_file.load();
    request.debug_level_screen = log_.debug_level_screen.load();
    request.request_interval_ms = request_interval_ms_.load();
    return request;
}

// True means refused, and the user has already been told by a message box; the caller only has to
// return.
bool Session::refuse_start_while_running() {
    // The queue and the entries must not change under running workers.
    if (workers_.running() == 0) {
        return false;
    }
    events_.message_box(workers_still_running_text, program_file_caption, BoxKind::ok);
    return true;
}

// Returns true only when the device streams and both workers were started. The refusals come
// first: running workers, no channel, too long an interval, files, memory, device. Once
// start_streaming has succeeded nothing refuses any more. The debug file name, the levels, the raw
// data mode, the request interval and the cleared counters are set before the later checks, so
// they stay changed when one of those refuses.
bool Session::start(const StreamRequest& request) {
    stopped_by_user_ = false;
    device_start_failed_ = false;
    if (refuse_start_while_running()) {
        return false;
    }
    log_.set_debug_filename(request.debug_filename);
    if (request.debug_level_file != log_.debug_level_file.load()) {
        log_.set_debug_level_file(request.debug_level_file);
    }
    if (request.debug_level_screen != log_.debug_level_screen.load()) {
        log_.set_debug_level_screen(request.debug_level_screen);
    }
    raw_data_mode_.store(request.raw_data_mode);
    request_interval_ms_.store(request.request_interval_ms);
    counters_.clear_counters();

    // stream holds the derived figures for the rest of the start: n channels, h samples per block,
    // the block duration in microseconds and the queue's sizes. An n of 0 means that no channel
    // was chosen.
    StreamParameters stream = derive_stream_parameters(request.channels, request.interval_us);
    if (stream.n == 0) {
        events_.message_box(no_channel_text, program_file_caption, BoxKind::ok);
        return false;
    }
    if (stream.interval > max_stream_interval_us) {
        char text[256];
        std::snprintf(text, sizeof text, interval_too_long_format, stream.interval);
        events_.message_box(text, program_file_caption, BoxKind::ok);
        return false;
    }
    // Every file the stream writes opens now, before the first sample, or
    // the start is refused with the file's name and the system's text.
    std::vector<std::string> created_files;
    // Fills created_files with the files made by the check, so that they can be taken back if the
    // device then fails to start.
    const std::string file_refusal = check_stream_files(files_of_stream(request, config_), created_files);
    if (!file_refusal.empty()) {
        events_.message_box(file_refusal, program_file_caption, BoxKind::ok);
        return false;
    }
    // Likewise the memory of every moving average, so that no value of the
    // stream is dropped for want of it: the stream's state is made now and
    // handed to the analysis thread.
    starting_state_ = start_stream_state(config_, analysis_memory_.carry);
    // An empty text means that the memory was reserved. On a refusal the half-prepared state is
    // replaced by an empty one, which releases what it had already taken.
    const std::string average_refusal = reserve_channel_averages(config_, starting_state_);
    if (!average_refusal.empty()) {
        starting_state_ = StreamState{};
        events_.message_box(average_refusal, program_file_caption, BoxKind::ok);
        return false;
    }
    // Has to come before set_jump_thresholds, which reads the number of channels and the channel
    // list from the queue, and before the workers, which use the queue as laid out here.
    block_queue_.configure({stream.n, stream.channels.data(), stream.block_size, queue_mode::keep_count,
                            stream.pool_count, stream_pool_bound});
    set_jump_thresholds(request.jump_thresholds);
    for (std::size_t k = 0; k < stream.channels.size(); ++k) {
        stream_channels_[k].store(stream.channels[k], std::memory_order_relaxed);
    }
    // Stored last and with release: a reader that loads this count with acquire, as status does,
    // also sees the channel numbers stored before it.
    stream_channel_count_.store(stream.n, std::memory_order_release);

    // Keeps the block duration as asked for. start_streaming below may replace
    // stream.block_duration by what the unit grants, and the comparison after it needs both
    // values.
    stream_start_ = StreamStart{stream.block_duration, static_cast<uint32_t>(stream.h), stream.channels, stream.n};
    recovery_settings_.give_up_seconds = request.fetch_timeout_s;
    recovery_settings_.reconnect = request.reconnect;
    reconnect_.store(request.reconnect, std::memory_order_relaxed);
    // A pointer, not a copy: set_reconnect can change the flag during the stream, while the
    // reconnect field above keeps the value from the start.
    recovery_settings_.live_reconnect = &reconnect_;
    const uint32_t block_asked_us = stream.block_duration;
    int r = device_.start_streaming(stream.block_duration, static_cast<uint32_t>(stream.h), stream.channels.data(),
                                    stream.n);
    char text[512];
    if (r != 0) {
        device_start_failed_ = true;
        // No headlines, no threads: the run state stays what it was.
        std::snprintf(text, sizeof text, "Start streaming failed with error %i", r);
        log_.log_message(text, log_level::important, log_target::file_and_list);
        // The stream never ran, so the files made by the check above are handed over for removal
        // and the prepared state is dropped. No worker was started, so nothing has to be joined.
        remove_unused_files(created_files);
        starting_state_ = StreamState{};
        refresh_status();
        return false;
    }
    run_state_.set_run_state(run_streaming);
    if (simulated_unit()) {
        // The first line of the stream in the list and in the debug file.
        log_.log_message(streaming_simulated_text, log_level::important, log_target::file_and_list);
    }
    // If 10000 was asked and 10240 granted, the line reads "The unit granted 10240 µs per block
    // instead of 10000 µs"; with one sample per block it says "reading" instead of "block". The
    // lines that follow use the granted value.
    if (stream.block_duration != stream_start_.block_us) {
        // The unit streams at what it granted; the user must know it.
        std::snprintf(text, sizeof text, "The unit granted %lu \xC2\xB5s per %s instead of %lu \xC2\xB5s",
                      static_cast<unsigned long>(stream.block_duration), stream.h == 1 ? "reading" : "block",
                      static_cast<unsigned long>(stream_start_.block_us));
        log_.log_message(text, log_level::important, log_target::file_and_list);
    }
    std::snprintf(text, sizeof text,
                  "Meas. started, blockduration = %lu, samples in block: %lu, size of blocks: %i bytes, channels: %s",
                  static_cast<unsigned long>(stream.block_duration), static_cast<unsigned long>(stream.h),
                  stream.block_size, stream.channel_text.c_str());
    log_.log_message(text, log_level::important, log_target::file_and_list);

    // The lines are kept until the next load or reset, so each stream started with this
    // configuration has them in its log.
    for (const std::string& line : config_warning_lines_) {
        log_.log_message(line, log_level::important, log_target::file_and_list);
    }
    // Adds to config_ itself, so it has to run before everything below that reads the
    // configuration: the print entries, the plot feed, the parts, the description and the monitor.
    // starting_state_ was made from the shorter list, hence the resize to the same length.
    add_default_channel_entries(config_, stream.channels.data(), stream.n);
    starting_state_.channels.resize(config_.channels.size()); // new default entries start as they are
    prepare_print_entries(config_, log_, events_, simulated_unit());
    channel_snapshot_.clear();
    // The last argument is the time per sample in seconds, from the granted duration: 1000000 µs
    // with 100 samples per block gives 0.01. With h at 0 it is 0.0 instead of a division by zero.
    plot_feed_.begin_stream(config_, block_queue_,
                            stream.h > 0 ? static_cast<double>(stream.block_duration) * 1e-6 / stream.h : 0.0);
    analysis_settings_.raw_data_mode = request.raw_data_mode;
    analysis_settings_.raw_data_filename = request.raw_data_filename;
    analysis_settings_.raw_data_rotate = request.raw_data_rotate;
    // Only ever set here: a later stream whose configuration keeps no parts does not clear the
    // flag, so status goes on reporting it.
    if (config_.part_keeping.active()) parts_kept_.store(true, std::memory_order_relaxed);
    stream_parts_.begin_stream(config_, request.raw_data_rotate, request.raw_data_filename,
                               request.raw_data_mode >= raw_data_suspicious, *wall_clock_, &part_keeper_);
    // Has to run before the workers start, because it fills analysis_settings_, which the analysis
    // thread is handed, and after the device has started, so that the record can hold the asked
    // and the granted duration.
    describe_stream(request, stream, block_asked_us);
    if (monitor_ != nullptr) {
        monitor_->stream_starting(config_, block_queue_, request.raw_data_filename,
                                  request.raw_data_mode > raw_data_suspicious, log_.debug_filename());
    }

    // From here on the workers share the queue, the counters and the run state with this thread.
    // Anything a new step prepares for them belongs above this line.
    workers_.start_thread(action_measurement);
    workers_.start_thread(action_analysis);
    refresh_status();
    return true;
}

// Clears the last stream's description first, so that both early returns leave an empty one for
// the analysis thread. The new record is stored only after it was appended successfully for the
// raw data file.
void Session::describe_stream(const StreamRequest& request, const StreamParameters& stream, uint32_t block_asked_us) {
    analysis_settings_.description = StreamDescription{};
    analysis_settings_.description.channels.clear();
    if (request.raw_data_mode < raw_data_suspicious) {
        return; // no raw data file to describe
    }
    const StreamDescription record = stream_record(
        {config_, stream, block_asked_us, device_, request.raw_data_mode, request.raw_data_filename, MEASURE_VERSION});
    const std::string failure = append_stream_description(request.raw_data_filename, record);
    if (!failure.empty()) {
        // The samples matter more than their description: the stream goes on.
        log_.log_message(failure + "; the raw data file has no description of this stream", log_level::important,
                         log_target::file_and_list);
        return;
    }
    analysis_settings_.description = record;
}

// Does not wait: the workers may still be running when this returns, and start refuses until they
// have ended. Use shutdown to wait for them.
void Session::stop() {
    stopped_by_user_ = true;
    run_state_.set_run_state(run_stopped);
    log_.log_message("Measurement stopped", log_level::important, log_target::file_and_list);
    refresh_status();
}

// Skips stop when the state is already run_stopped, so a stream that the program ended itself is
// not marked as stopped by the user and gets no second log line. The join follows in either case;
// while_waiting is passed on to it.
void Session::shutdown(const std::function<void()>& while_waiting) {
    if (workers_.running() > 0 && get_run_state() != run_stopped) {
        stop();
    }
    workers_.join_all(while_waiting);
}

// thresholds is indexed by channel number, the queue's array by position in the stream. With the
// channel list 3, 5, position 0 gets thresholds[3] and position 1 gets thresholds[5]. A channel
// number outside 1 to max_stream_channels gets 0. The queue has to be configured first, as its
// list decides which channels are visited.
void Session::set_jump_thresholds(const ChannelThresholds& thresholds) {
    for (int k = 0; k < block_queue_.channels && k < max_stream_channels; ++k) {
        const int channel = block_queue_.channel_list[static_cast<std::size_t>(k)];
        const int32_t threshold =
            channel >= 1 && channel <= max_stream_channels ? thresholds[static_cast<std::size_t>(channel)] : 0;
        // Atomic, so a threshold can be replaced while a stream runs. Each one is stored on its
        // own; a reader may see some new and some old thresholds for a moment.
        std::atomic<int32_t>& kept = block_queue_.jump_thresholds[static_cast<std::size_t>(k)];
        const int32_t old_threshold = kept.load(std::memory_order_relaxed);
        kept.store(threshold, std::memory_order_relaxed);
        log_setting_change("Jump threshold of channel " + std::to_string(channel) + " (" + sensor_name(channel) + ")",
                           std::to_string(old_threshold), std::to_string(threshold));
    }
}

void Session::log_setting_change(const std::string& what, const std::string& old_value, const std::string& new_value,
                                 const char* note) {
    // Silent when nothing changed, and also when there is neither a stream nor a running worker. A
    // change made after stop but before the workers have ended is still logged.
    if (old_value == new_value || (get_run_state() != run_streaming && !workers_running())) return;
    log_.log_message(what + " changed from " + old_value + " to " + new_value + note, log_level::important,
                     log_target::file_and_list);
}

// A level is logged while the higher of the old and the new one is in force,
// so that the change reaches the target it concerns either way.
void Session::set_debug_level_file(int level) {
    const int old_level = log_.debug_level_file.load();
    // From 1 to 3 the new level is set first and the line is written at 3; from 3 to 1 the line is
    // written at 3 and the level is set afterwards. An equal level is set again without a line.
    if (level > old_level) log_.set_debug_level_file(level);
    log_setting_change("Debug level of the debug file", std::to_string(old_level), std::to_string(level));
    if (level <= old_level) log_.set_debug_level_file(level);
}

void Session::set_debug_level_screen(int level) {
    const int old_level = log_.debug_level_screen.load();
    if (level > old_level) log_.set_debug_level_screen(level);
    log_setting_change("Debug level of the message list", std::to_string(old_level), std::to_string(level));
    if (level <= old_level) log_.set_debug_level_screen(level);
}

// The running stream is not affected because start copied the mode into analysis_settings_. The
// log call comes before the store, since it reads the old value from the same variable.
void Session::set_raw_data_mode(int mode) {
    log_setting_change("Raw data mode", std::to_string(raw_data_mode_.load()), std::to_string(mode),
                       "; the running stream keeps its mode, the next Start Stream takes the new one");
    raw_data_mode_.store(mode);
}

void Session::set_request_interval_ms(int milliseconds) {
    log_setting_change("Request interval", std::to_string(request_interval_ms_.load()) + " ms",
                       std::to_string(milliseconds) + " ms");
    request_interval_ms_.store(milliseconds);
}

// Reaches a running stream as well, through the pointer that start put into recovery_settings_.
void Session::set_reconnect(bool reconnect) {
    log_setting_change("Reconnect an unplugged unit", reconnect_.load() ? "on" : "off", reconnect ? "on" : "off");
    reconnect_.store(reconnect, std::memory_order_relaxed);
}

// Reads the channels one after another and goes on after a failure, so the text has a piece for
// each channel, such as "3: 512   | " or "3: ERROR   | ".
std::string Session::read_all_channels() {
    std::string text;
    char piece[48];
    for (unsigned n = 1; n <= max_stream_channels; ++n) {
        int16_t value = 0;
        if (device_.get_single_value(static_cast<int>(n), value) == 0) {
            std::snprintf(piece, sizeof piece, "%u: %i   | ", n, value);
        } else {
            std::snprintf(piece, sizeof piece, "%u: ERROR   | ", n);
        }
        text += piece;
    }
    return text;
}

// Sends each figure to its status box through events_. Counts are shown with three decimals and an
// exponent: 1500 points appear as "1.500e+03".
void Session::refresh_status() {
    const int state = get_run_state();
    events_.status_text(StatusBox::device_status_code, device_.status_code_text());
    events_.status_text(StatusBox::device_message,
                        simulated_unit() ? std::string(simulated_status_prefix) + device_.get_last_message()
                                         : device_.get_last_message());
    events_.status_code(StatusBox::run_state_number, state);
    // The program's own stop (a write error, an unplugged unit) says so.
    events_.status_text(StatusBox::run_state_text, state == run_stopped && run_state_.stopped_by_program()
                                                       ? stopped_by_program_text
                                                       : run_state_text(state, run_state_));
    char text[64];
    std::snprintf(text, sizeof text, "%.3e", read(counters_.points_got));
    events_.status_text(StatusBox::measurement_points, text);
    // A second read, so it may already differ from state above. Outside the two measuring states
    // the seconds are not sent, and the box is left with the last value it was given.
    const int now = get_run_state();
    if (now == run_single_measurements || now == run_streaming) {
        std::snprintf(text, sizeof text, "%12.6f sec", device_.run_clock.elapsed());
        events_.status_text(StatusBox::stream_seconds, text);
    }
    std::snprintf(text, sizeof text, "%.3e", read(counters_.points_worked_up));
    events_.status_text(StatusBox::analysis_points, text);
}

// Changes nothing and sends no events. The figures are loaded one by one while the workers may go
// on counting, so they do not all belong to the same instant. Unlike refresh_status, it leaves the
// run state's text as it is and reports a stop by the program in a field of its own.
SessionStatus Session::status() const {
    SessionStatus status;
    status.run_state = get_run_state();
    status.run_state_text = run_state_text(status.run_state, run_state_);
    status.streaming = status.run_state == run_single_measurements || status.run_state == run_streaming;
    status.workers_running = workers_.running() > 0;
    status.stopped_by_program = run_state_.stopped_by_program();
    status.device_status = device_.last_status.load();
    status.device_status_code = device_.status_code_text();
    status.device_message = device_.get_last_message();
    status.stream_seconds = device_.run_clock.elapsed();
    status.values_lost = counters_.values_lost.load(std::memory_order_relaxed);
    status.values_lost_by_unit = device_.lost_values();
    const PartCounters& parts = part_keeper_.figures();
    status.parts_kept = parts_kept_.load(std::memory_order_relaxed);
    status.parts_compressed = parts.parts_compressed.load(std::memory_order_relaxed);
    status.part_bytes_compressed = parts.bytes_compressed.load(std::memory_order_relaxed);
    status.part_compressed_bytes = parts.compressed_bytes.load(std::memory_order_relaxed);
    status.parts_deleted = parts.parts_deleted.load(std::memory_order_relaxed);
    status.part_bytes_deleted = parts.bytes_deleted.load(std::memory_order_relaxed);
    // Loaded before the channel numbers, and with acquire, to pair with the release store in
    // start. Only the first stream_channels entries of the copied list belong to the stream.
    status.stream_channels = stream_channel_count_.load(std::memory_order_acquire);
    for (std::size_t k = 0; k < status.channels.size(); ++k) {
        status.channels[k] = stream_channels_[k].load(std::memory_order_relaxed);
    }
    status.blocks_got = read(counters_.blocks_got);
    status.points_got = read(counters_.points_got);
    status.blocks_with_overflows = read(counters_.blocks_with_overflows);
    status.last_block_time = read(counters_.last_block_time);
    status.blocks_worked_up = read(counters_.blocks_worked_up);
    status.points_worked_up = read(counters_.points_worked_up);
    // Blocks fetched but not yet analysed: 12 got and 9 worked up leave 3 waiting.
    status.blocks_waiting = status.blocks_got - status.blocks_worked_up;
    status.channel_states = channel_snapshot_.read();
    return status;
}

// The body of a worker, called through the callback given to workers_. The context is a local
// variable and lives until the thread function returns; what it refers to belongs to the Session
// and has to outlive the worker. An action other than these two does nothing.
void Session::run_thread_action(int action) {
    if (action == action_measurement) {
        MeasurementContext context{block_queue_, device_,   run_state_,         log_,
                                   events_,      counters_, recovery_settings_, stream_start_};
        context.monitor = monitor_;
        measurement_thread(context);
    } else if (action == action_analysis) {
        AnalysisContext context{block_queue_,
                                run_state_,
                                log_,
                                events_,
                                config_,
                                counters_,
                                device_,
                                request_interval_ms_,
                                analysis_settings_,
                                analysis_memory_,
                                &workers_,
                                &plot_feed_,
                                &channel_snapshot_};
        context.monitor = monitor_;
        context.parts = &stream_parts_;
        // The state whose memory start reserved. It is handed over by pointer, so starting_state_
        // must not be touched while the analysis worker runs; start keeps to this by refusing
        // until the workers have ended.
        context.starting_state = &starting_state_;
        analysis_thread(context);
    }
}

// The cause comes from run_state_, not from stopped_by_user_: whatever was not stopped by the
// program counts as stopped by the user.
void Session::on_workers_ended() {
    events_.stream_ended(run_state_.stopped_by_program() ? StreamEnd::stopped_by_program : StreamEnd::stopped_by_user);
}
