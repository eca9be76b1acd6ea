#pragma once
// MessageLog: log_message, the one way any thread of Measure reports. A
// message has a level (1 important .. 4 detailed) and targets: the debug
// file, the window's message list, and the hand-over of the text to the
// front-end thread, which then adds it to the list. Each target passes a
// message whose level is at most its threshold.
//
// Worker threads never touch the list: a worker's list target becomes a
// hand-over, and posting a hand-over never waits. So no worker waits for the
// front-end thread while it holds the log's lock.

#include "measure/acquisition/session_events.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Levels of a message: a target takes it when the level is at most its threshold.
namespace log_level {
constexpr int none = 0; // a threshold that lets nothing through
constexpr int important = 1;
constexpr int minor = 2;    // minor problems (a jump, ...)
constexpr int progress = 3; // data telling the progress
constexpr int detailed = 4; // detailed data for error search
} // namespace log_level

namespace log_target {
constexpr int file = 1;      // the debug file, threshold debug_level_file
constexpr int list = 2;      // the message list, threshold debug_level_screen
constexpr int hand_over = 4; // to the front-end thread, threshold debug_level_screen
constexpr int file_and_list = file | list;
constexpr int file_and_hand_over = file | hand_over;
} // namespace log_target

// The message list is cleared when it holds more lines than this.
constexpr int message_list_limit = 10000;

class MessageLog {
public:
    MessageLog() = default;
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // The front end whose list takes the messages; the calling thread
    // becomes the front-end thread. Call before any worker thread exists.
    void attach_events(SessionEvents* events);

    void log_message(std::string_view text, int level, int targets, bool scroll = false);
    // Front-end side of the hand-over: the text goes to the list (target 2).
    void receive_hand_over(int level, std::string text, bool scroll = false);
    // Empties the message list ("Delete messages"). Front-end thread only.
    void clear_list();
    // Lines in the message list now.
    int list_lines() const;

    void set_debug_level_file(int level);
    void set_debug_level_screen(int level);
    void set_debug_filename(const std::string& file_name);
    std::string debug_filename() const;
    // Headless: a debug file that cannot be written is also said on stderr.
    void report_debug_file_failures_on_stderr(bool on) { failures_on_stderr_.store(on); }
    // Bytes appended to debug files since the log was made (any thread).
    uint64_t debug_file_bytes() const { return debug_file_bytes_.load(std::memory_order_relaxed); }

    // "%02u:%02u:%02u.%03u  |  text\n" with the local time now.
    static std::string log_line(std::string_view text);

    // Thresholds; read by every thread at each use, written by the front-end thread.
    std::atomic<int> debug_level_file{0};
    std::atomic<int> debug_level_screen{1};
    std::atomic<int> debug_level_max{1};

private:
    bool on_front_end_thread() const;
    // Appends `line` to the debug file; the first append to a file ends a
    // line that a killed run left cut, and a failure is said once (until a
    // write succeeds again). Called with log_lock_ held.
    void append_to_debug_file(const std::string& line);
    // The text on the list (or by hand-over) whatever the thresholds, and on
    // stderr when asked for.
    void report_debug_file_failure(const std::string& text);

    // Guards the debug-file appends, the list updates, list_lines_, debug_filename_
    // and the debug file's bookkeeping (cut_line_checked_, failure_reported_).
    mutable std::recursive_mutex log_lock_;
    SessionEvents* events_ = nullptr;
    std::thread::id front_end_thread_;
    std::string debug_filename_;
    int list_lines_ = 0;
    std::string cut_line_checked_;  // the debug file whose last line was looked at
    bool failure_reported_ = false; // a failed write of the debug file was said
    std::atomic<bool> failures_on_stderr_{false};
    std::atomic<uint64_t> debug_file_bytes_{0};
};
