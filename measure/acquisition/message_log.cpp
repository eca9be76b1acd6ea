/*
 * Tests a message's level once against both thresholds, then serves the debug file, the list and
 * the hand-over in that order. A handed-over text comes back on the front-end thread through
 * receive_hand_over, which runs log_message again for the list alone. File and list work share
 * log_lock_, which is recursive, so a front end that calls back into the log from a list callback
 * does not block itself. A failed file write is reported directly, not through log_message, so the
 * report cannot start another write. Until attach_events is called, only the file can take
 * messages.
 */
#include "measure/acquisition/message_log.h"

#include "common/cut_line.h"
#include "common/text_file.h"
#include "common/time_stamp.h"

#include <algorithm>
#include <cstdio>
#include <new>

// Both fields are later read without log_lock_, which holds only because they no longer change
// once workers run.
void MessageLog::attach_events(SessionEvents* events) {
    events_ = events;
    front_end_thread_ = std::this_thread::get_id();
}

bool MessageLog::on_front_end_thread() const {
    return std::this_thread::get_id() == front_end_thread_;
}

std::string MessageLog::log_line(std::string_view text) {
    TimeStamp now(true, true);
    char stamp[16];
    int stamp_length = now.time_of_day_text(stamp);
    std::string line;
    // Reserves the exact size, so the line is built in one allocation: a 12-character stamp, 5 for
    // the separator, the text and the newline. "ready" gives 12 + 5 + 5 + 1 = 23.
    line.reserve(static_cast<std::size_t>(stamp_length) + 5 + text.size() + 1);
    line.append(stamp, static_cast<std::size_t>(stamp_length));
    line.append("  |  ");
    line.append(text);
    line.push_back('\n');
    return line;
}

void MessageLog::log_message(std::string_view text, int level, int targets, bool scroll) {
    // Each threshold is read once, so a change made meanwhile cannot split the decisions below.
    // With file 3 and screen 1, a level 2 message goes to the file only.
    const int file_level = debug_level_file.load(std::memory_order_relaxed);
    const int screen_level = debug_level_screen.load(std::memory_order_relaxed);
    const bool to_file = (targets & log_target::file) && level <= file_level;
    const bool to_screen = level <= screen_level && events_ != nullptr;
    bool to_list = to_screen && (targets & log_target::list);
    bool to_hand_over = to_screen && (targets & log_target::hand_over);
    if (to_list && !on_front_end_thread()) {
        // The list belongs to the front-end thread: a worker's line goes by hand-over.
        to_list = false;
        to_hand_over = true;
    }
    // Leaves before the time stamp and any allocation, which keeps filtered messages cheap.
    if (!to_file && !to_list && !to_hand_over) {
        return;
    }
    try {
        // The time stamp is taken before any lock.
        const std::string line = (to_file || to_list) ? log_line(text) : std::string();
        if (to_file) {
            std::lock_guard<std::recursive_mutex> guard(log_lock_);
            // An empty name means there is no debug file; the line is dropped without a failure
            // report.
            if (!debug_filename_.empty()) append_to_debug_file(line);
        }
        if (to_list) {
            std::lock_guard<std::recursive_mutex> guard(log_lock_);
            if (list_lines_ > message_list_limit) {
                list_lines_ = 0;
                events_->list_clear();
            }
            ++list_lines_;
            // The newline log_line puts at the end keeps size() at 1 or more, so the subtraction
            // cannot wrap.
            events_->list_add(std::string_view(line).substr(0, line.size() - 1));
            if (scroll) {
                // Keeps the last four lines in view: with 10 lines the top index is 6. Below four
                // lines the index is negative, which shows the first line.
                events_->list_set_top(list_lines_ - 4);
            }
        }
        // The text goes without a stamp; it gets one when the front-end thread lists it, so the
        // list can show a later time than the file.
        if (to_hand_over) {
            // No lock: posting never waits for the front-end thread.
            events_->hand_over(level, std::string(text));
        }
    } catch (const std::bad_alloc&) {
        // No room for the text: the message is lost, nothing else happens.
    }
}

void MessageLog::append_to_debug_file(const std::string& line) {
    // Only the last name is remembered, so going from one file to another and back checks the
    // first one again.
    if (cut_line_checked_ != debug_filename_) {
        cut_line_checked_ = debug_filename_;
        end_cut_line(debug_filename_);
    }
    std::string error_text;
    if (write_text_file(debug_filename_, line, error_text, true, 0, 0)) {
        // What arrived is counted for the metrics (text mode: each '\n' goes out as "\r\n").
        const auto line_feeds = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n'));
        // A 23-byte line with one '\n' counts as 24.
        debug_file_bytes_.fetch_add(line.size() + line_feeds, std::memory_order_relaxed);
        // Success arms the report again, so each new run of failures is told once.
        failure_reported_ = false;
        return;
    }
    if (failure_reported_) return;
    // Set before reporting, so a message logged from within the report does not report again.
    failure_reported_ = true;
    report_debug_file_failure("Debug file cannot be written, its lines are lost until it can: " + error_text);
}

void MessageLog::report_debug_file_failure(const std::string& text) {
    if (failures_on_stderr_.load()) std::fprintf(stderr, "measure: %s\n", text.c_str());
    if (events_ == nullptr) return;
    if (on_front_end_thread()) {
        // Needs no lock of its own: the append that leads here already runs under log_lock_.
        if (list_lines_ > message_list_limit) {
            list_lines_ = 0;
            events_->list_clear();
        }
        ++list_lines_;
        const std::string line = log_line(text);
        events_->list_add(std::string_view(line).substr(0, line.size() - 1));
    } else {
        events_->hand_over(log_level::important, text);
    }
}

// Must run on the front-end thread; on another one log_message would hand the text over again. The
// level is tested a second time, against the screen threshold as it is on arrival.
void MessageLog::receive_hand_over(int level, std::string text, bool scroll) {
    log_message(text, level, log_target::list, scroll);
}

void MessageLog::clear_list() {
    std::lock_guard<std::recursive_mutex> guard(log_lock_);
    list_lines_ = 0;
    if (events_ != nullptr) {
        events_->list_clear();
    }
}

int MessageLog::list_lines() const {
    std::lock_guard<std::recursive_mutex> guard(log_lock_);
    return list_lines_;
}

void MessageLog::set_debug_level_file(int level) {
    debug_level_file.store(level, std::memory_order_relaxed);
    // The maximum is built from the other threshold too, so both setters belong on one thread.
    // File 3 and screen 1 give 3.
    debug_level_max.store(std::max(level, debug_level_screen.load()), std::memory_order_relaxed);
}

void MessageLog::set_debug_level_screen(int level) {
    debug_level_screen.store(level, std::memory_order_relaxed);
    debug_level_max.store(std::max(level, debug_level_file.load()), std::memory_order_relaxed);
}

void MessageLog::set_debug_filename(const std::string& file_name) {
    std::lock_guard<std::recursive_mutex> guard(log_lock_);
    debug_filename_ = file_name;
}

std::string MessageLog::debug_filename() const {
    std::lock_guard<std::recursive_mutex> guard(log_lock_);
    return debug_filename_;
}
