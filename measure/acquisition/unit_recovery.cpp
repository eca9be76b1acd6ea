#include "measure/acquisition/unit_recovery.h"

#include "common/text_utils.h"

#include <cmath>

UnitRecovery::UnitRecovery(const UnitRecoverySettings& settings, const StreamStart& start, DrDaqDevice& device,
                           RunState& run_state, MessageLog& log, RunCounters& counters)
    : settings_(settings), start_(start), device_(device), run_state_(run_state), log_(log), counters_(counters) {}

void UnitRecovery::fetch_succeeded() {
    since_last_good_.restart();
}

void UnitRecovery::no_free_block() {
    since_last_good_.restart();
}

bool UnitRecovery::fetch_empty() {
    if (device_.samples_left() == 0) {
        // The simulated unit with samples=N that delivered them all: there
        // is nothing more to come, and it answers.
        since_last_good_.restart();
        return false;
    }
    const double interval = device_.sample_interval > 0.0 ? device_.sample_interval : 0.0;
    if (since_last_good_.elapsed() < settings_.give_up_seconds + interval) {
        return false;
    }
    device_.set_last_message("UsbDrDaqGetValues succeeds but delivers no values");
    return fetch_failed();
}

bool UnitRecovery::fetch_failed() {
    if (since_last_good_.elapsed() < settings_.give_up_seconds) {
        return false;
    }
    // Stopped meanwhile (by the user, a signal): the stream ends as asked,
    // with nothing said of the unit after "Measurement stopped".
    if (run_state_.get_run_state() == run_stopped) {
        return false;
    }
    const bool reconnect_now = settings_.live_reconnect != nullptr
                                   ? settings_.live_reconnect->load(std::memory_order_relaxed)
                                   : settings_.reconnect;
    if (!reconnect_now) {
        stop_by_program();
        return false;
    }
    return reconnect();
}

void UnitRecovery::stop_by_program() {
    log_.log_message(format_text("MEASUREMENT STOPPED BY PROGRAM, as the unit has delivered nothing for %g s: %s",
                                 since_last_good_.elapsed(), device_.get_last_message().c_str()),
                     log_level::important, log_target::file_and_hand_over);
    run_state_.stop_by_program();
}

bool UnitRecovery::reconnect() {
    log_.log_message(
        format_text("The unit has delivered nothing for %g s (%s): closing it and opening it again "
                    "every %g s",
                    since_last_good_.elapsed(), device_.get_last_message().c_str(), settings_.reopen_every_seconds),
        log_level::important, log_target::file_and_hand_over);
    const int pause_ms = static_cast<int>(settings_.reopen_every_seconds * 1000.0);
    int attempts = 0;
    while (!try_to_resume()) {
        ++attempts;
        if (attempts == 1) {
            // Said once; the device's text of each attempt is in the status box.
            log_.log_message("The unit does not open yet: " + device_.get_last_message(), log_level::important,
                             log_target::file_and_hand_over);
        }
        if (run_state_.wait_for_stop(pause_ms)) {
            log_gap_at_the_end();
            return false;
        }
    }
    // The gap: from the last good fetch to now, on the stream's time line
    // (the run clock went on while the unit was away).
    const double gap = since_last_good_.elapsed();
    const double now = device_.run_clock.elapsed();
    const double lost = values_in(gap);
    log_.log_message(format_text("The unit streams again after a gap of %.3f s: about %.0f values per channel were "
                                 "not measured; the stream goes on into the same files, its next block starts at "
                                 "%.6f s",
                                 gap, lost, now),
                     log_level::important, log_target::file_and_hand_over);
    // The next block starts now, not where the last one before the gap ended.
    counters_.last_block_time.store(now, std::memory_order_relaxed);
    fetch_succeeded();
    return true;
}

void UnitRecovery::log_gap_at_the_end() {
    const double gap = since_last_good_.elapsed();
    log_.log_message(format_text("The stream ended while the unit was away: a gap of %.3f s at its end, about %.0f "
                                 "values per channel were not measured",
                                 gap, values_in(gap)),
                     log_level::important, log_target::file_and_hand_over);
}

double UnitRecovery::values_in(double seconds) const {
    return device_.sample_interval > 0.0 ? std::floor(seconds / device_.sample_interval) : 0.0;
}

bool UnitRecovery::try_to_resume() {
    device_.close_unit();
    if (device_.open_unit() != 0) {
        return false;
    }
    uint32_t block_us = start_.block_us;
    if (device_.start_streaming(block_us, start_.samples_per_block, start_.channels.data(), start_.count, true,
                                &run_state_) != 0) {
        return false;
    }
    return run_state_.get_run_state() != run_stopped;
}
