#include "measure/acquisition/measurement_thread.h"

#include "common/stopwatch.h"
#include "common/text_utils.h"
#include "measure/acquisition/block_time_losses.h"
#include "measure/acquisition/reading_schedule.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

// The kernel's thread ID, not the pthread handle, because getpriority and setpriority expect this
// one.
unsigned long current_thread_id() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

namespace {

// "OVERFLOW in channels %x" and the names of the inputs behind the mask's
// bits (bit i: the stream's i-th channel), "OVERFLOW in channels 3 (ext 1, ext 2)".
std::string overflow_text(uint16_t mask, const StreamStart& stream) {
    char text[64];
    std::snprintf(text, sizeof text, "OVERFLOW in channels %x", mask & 0xFFFFu);
    std::string names;
    for (int bit = 0; bit < 16 && bit < stream.count; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (!names.empty()) names += ", ";
        names += sensor_name(stream.channels[static_cast<std::size_t>(bit)]);
    }
    return names.empty() ? std::string(text) : std::string(text) + " (" + names + ")";
}

// One step above normal priority; without the right to do so the thread
// simply stays at normal priority.
void raise_priority() {
    // On Linux, PRIO_PROCESS with a thread ID changes that thread alone and leaves the rest of the
    // process as it was.
    const id_t thread = static_cast<id_t>(current_thread_id());
    // getpriority may return -1 as a real nice value, so only errno tells a failure, and it must
    // be cleared first.
    errno = 0;
    int nice_value = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        // A lower nice value means higher priority, for example from 0 to -1.
        setpriority(PRIO_PROCESS, thread, nice_value - 1);
    }
}

// A message that may come on every pass ("no raw data block got" while the
// pool is dry, a failing fetch while the unit is unplugged) goes out at most
// once a second, so it cannot flood the message list and the debug file.
class OncePerSecond {
public:
    // The negative start value lets the first call through. A refused call leaves last_ alone, so
    // steady calls still pass once a second: at 0.0 yes, at 0.4 no, at 1.0 yes.
    bool due() {
        double now = clock_.elapsed();
        if (last_ >= 0.0 && now - last_ < 1.0) {
            return false;
        }
        last_ = now;
        return true;
    }

private:
    Stopwatch clock_{unit_seconds};
    double last_ = -1.0;
};

// The per-block debug line; built before the block is published, since the
// block belongs to the analysis thread from then on.
std::string block_line(const RawBlock& block, uint32_t n, int32_t running_index, double now, double previous_end,
                       double points_got) {
    char text[512];
    // The factor 0.001 turns values per second into values per millisecond: 500 values in 0.25 s
    // are 2000 per second, shown as 2.000 v/ms.
    int used =
        std::snprintf(text, sizeof text, "%12.6f sec: %5i val, %7.3f v/ms, block %5i, running %9i, sum: %g", now,
                      static_cast<int>(n), n / (now - previous_end) * 0.001, block.serial(), running_index, points_got);
    std::string line(text, used > 0 ? static_cast<std::size_t>(used) : 0);
    for (int k = 0; k < block.channels(); ++k) {
        if (n > 0) {
            // Shows the newest row. Samples are interleaved, so with n = 100 and 3 channels it
            // lies at indexes 297 to 299.
            std::snprintf(text, sizeof text, " %6i",
                          block.samples()[static_cast<std::size_t>((n - 1) * block.channels() + k)]);
            line += text;
        } else {
            line += " none";
        }
    }
    return line;
}

// A block that shows values lost: said once, so that a user finds the gap
// in the raw data file by the block's index and times.
void report_gap(MessageLog& log, const BlockTimeLosses::Gap& gap) {
    log.log_message(format_text("Block %i (%.6f to %.6f sec) lacks about %lld values per channel: the unit's buffer "
                                "overran before they were fetched",
                                gap.block, gap.start, gap.end, static_cast<long long>(gap.values)),
                    log_level::important, log_target::file_and_hand_over);
}

// Sleeps until `when` on the run clock, or until stopped.
void wait_until(const MeasurementContext& context, double when) {
    constexpr double longest_s = 86400.0; // a bound against a wrong grant
    const double seconds = std::min(when - context.device.run_clock.elapsed(), longest_s);
    if (seconds > 0.0) {
        context.run_state.wait_for_stop(std::chrono::microseconds(static_cast<int64_t>(std::ceil(seconds * 1e6))));
    }
}

} // namespace

std::string values_lost_text(int64_t counted, int64_t by_unit) {
    std::string text;
    if (counted > 0) {
        text = format_text(
            "About %lld values per channel were lost (the unit delivered them after its buffer had "
            "overrun)",
            static_cast<long long>(counted));
    } else if (counted == 0) {
        text = "No values were lost (as the block times tell)";
    } else {
        text = "Whether values were lost is unknown: the block times cannot tell";
    }
    if (by_unit >= 0 && by_unit != counted) {
        text += format_text("; the unit counted %lld", static_cast<long long>(by_unit));
    }
    return text;
}

int fill_pause_ms(uint32_t delivered, uint32_t room, double sample_interval) {
    if (delivered >= room || !(sample_interval > 0.0)) {
        return 0;
    }
    const double half_ms = room * sample_interval * 500.0 + 1e-6; // 49.99999 is 50
    constexpr double longest_ms = 60000.0;                        // blocks are 100 ms; a bound against a wrong grant
    return static_cast<int>(half_ms < longest_ms ? half_ms : longest_ms);
}

int idle_pause_ms(double sample_interval) {
    const int least = idle_pause_us / 1000;
    constexpr double slow_interval = 0.1; // seconds: one reading per block from here on
    if (!(sample_interval >= slow_interval)) {
        return least; // also a sample interval that was never granted
    }
    const double half_ms = sample_interval * 500.0;
    return half_ms >= slow_idle_pause_max_ms ? slow_idle_pause_max_ms : static_cast<int>(half_ms);
}

void measurement_thread(MeasurementContext& context) {
    raise_priority();
    char text[160];
    const unsigned long thread_id = current_thread_id();
    std::snprintf(text, sizeof text, "running thread-ID %lu", thread_id);
    context.events.status_code(StatusBox::stream_seconds, 0);
    context.events.status_code(StatusBox::measurement_points, 0);
    context.events.status_text(StatusBox::measurement_text, text);

    RunCounters& counters = context.counters;
    OncePerSecond shortage;
    OncePerSecond fetch_failure;
    UnitRecovery recovery(context.recovery, context.stream_start, context.device, context.run_state, context.log,
                          counters);
    BlockTimeLosses losses;
    losses.begin(context.device.sample_interval);
    counters.values_lost.store(losses.lost(), std::memory_order_relaxed);
    // Rows of the stream's block (blocks kept from an earlier stream may have more room).
    const BlockQueue& queue = context.block_queue;
    const uint32_t stream_rows =
        queue.channels > 0 ? static_cast<uint32_t>(std::max(0, queue.samples_per_block / queue.channels)) : 0;
    // One reading per block: each is looked for when it is due.
    std::optional<ReadingSchedule> schedule;
    if (stream_rows == 1 && context.device.sample_interval > 0.0) {
        schedule.emplace(context.device.sample_interval);
    }
    bool stop = false;
    while (!stop) {
        bool got_nothing = true;
        int pause_ms = 0;
        double next_fetch = -1.0; // on the run clock, for a schedule; -1: the pauses below
        RawBlock* block = context.block_queue.take_free_block();
        if (block == nullptr) {
            recovery.no_free_block();
            if (shortage.due()) {
                context.log.log_message("no raw data block got", log_level::important, log_target::file_and_hand_over);
            }
        } else {
            uint32_t n = block->capacity() > 0 && block->channels() > 0
                             ? static_cast<uint32_t>(block->capacity() / block->channels())
                             : 0;
            uint16_t overflow_mask = 0;
            uint32_t trigger_index = 0;
            int r = context.device.get_streaming_values(block->samples(), n, overflow_mask, trigger_index);
            if (r != 0) {
                if (context.monitor != nullptr) {
                    context.monitor->device_error(r, context.device.get_last_message());
                }
                if (fetch_failure.due()) {
                    std::snprintf(text, sizeof text, "get_streaming_values() failed with error %i: ", r);
                    context.log.log_message(std::string(text) + context.device.get_last_message(), log_level::important,
                                            log_target::file_and_list);
                }
                block->give_back_unfilled();
                if (recovery.fetch_failed() && schedule) {
                    schedule->restart(context.device.run_clock.elapsed());
                }
            } else {
                if (n > 0) recovery.fetch_succeeded();
                if ((overflow_mask & 0xFFFF) != 0) {
                    context.log.log_message(overflow_text(overflow_mask, context.stream_start), log_level::important,
                                            log_target::file_and_list);
                    add_to(counters.blocks_with_overflows, 1.0);
                }
                const double now = context.device.run_clock.elapsed();
                const double previous_end = read(counters.last_block_time);
                const bool report = context.log.debug_level_max.load(std::memory_order_relaxed) >= log_level::progress;
                std::string line;
                if (n > 0) {
                    add_to(counters.blocks_got, 1.0);
                    add_to(counters.points_got, n);
                    const auto index = static_cast<int32_t>(read(counters.blocks_got));
                    if (report) {
                        line = block_line(*block, n, index, now, previous_end, read(counters.points_got));
                    }
                    const uint32_t room = static_cast<uint32_t>(block->capacity() / block->channels());
                    block->fill(previous_end, now, static_cast<int32_t>(n), index);
                    context.block_queue.handed_over(context.run_state); // wakes the analysis if it waits for it
                    got_nothing = false;
                    if (const auto gap = losses.block(index, previous_end, now, n, n < room)) {
                        report_gap(context.log, *gap);
                    }
                    pause_ms = fill_pause_ms(n, stream_rows, context.device.sample_interval);
                } else {
                    if (report) {
                        line =
                            block_line(*block, n, block->running_index(), now, previous_end, read(counters.points_got));
                    }
                    block->give_back_unfilled();
                    if (const auto gap = losses.empty_fetch(now, previous_end)) {
                        report_gap(context.log, *gap);
                    }
                    if (recovery.fetch_empty() && schedule) {
                        schedule->restart(context.device.run_clock.elapsed());
                    }
                }
                if (schedule) {
                    next_fetch = schedule->after_fetch(now, n, stream_rows);
                }
                counters.values_lost.store(losses.lost(), std::memory_order_relaxed);
                if (report) {
                    context.log.log_message(line, n > 0 ? log_level::progress : log_level::detailed,
                                            log_target::file_and_hand_over);
                }
                if (n > 0) {
                    counters.last_block_time.store(now, std::memory_order_relaxed);
                }
            }
        }
        if (context.run_state.get_run_state() == run_stopped) {
            stop = true;
        } else if (next_fetch >= 0.0) {
            // A slow stream: asleep until its next reading is due.
            wait_until(context, next_fetch);
        } else if (got_nothing) {
            // Nothing came: wait briefly instead of spinning, or until stopped.
            context.run_state.wait_for_stop(idle_pause_ms(context.device.sample_interval));
        } else if (pause_ms > 0) {
            // Let the next block fill before fetching it (see fill_pause_ms).
            context.run_state.wait_for_stop(pause_ms);
        }
    }
    context.device.stop_measurement();
    // Said at every stop, also when none were lost: the user knows then.
    context.log.log_message(values_lost_text(losses.lost(), context.device.lost_values()), log_level::important,
                            log_target::file_and_hand_over);
    std::snprintf(text, sizeof text, "thread %lu - got %g blocks, %g pts/ch, %g blocks with overflows", thread_id,
                  read(counters.blocks_got), read(counters.points_got), read(counters.blocks_with_overflows));
    context.events.status_text(StatusBox::measurement_text, text);
    context.log.log_message(text, log_level::important, log_target::file);
}
