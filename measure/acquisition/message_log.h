#pragma once
// MessageLog: log_message, the one way any thread of Measure reports. A
// message has a level (1 important .. 4 detailed) and targets: the debug
// file, the window's message list, and the hand-over of the text to the
// window thread, which then adds it to the list. Each target passes a
// message whose level is at most its threshold.
//
// Worker threads never touch the list: a worker's list target becomes a
// hand-over, and posting a hand-over never waits. So no worker waits for the
// window thread while it holds log_lock.

#include "measure/acquisition/control_port.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace log_target {
constexpr int file = 1;        // the debug file, threshold debug_level_file
constexpr int list = 2;        // the message list, threshold debug_level_screen
constexpr int hand_over = 4;   // to the window thread, threshold debug_level_screen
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

    // The window whose list takes the messages; the calling thread becomes
    // the window thread. Call before any worker thread exists.
    void attach_window(ControlPort* window);

    void log_message(std::string_view text, int level, int targets, bool scroll = false);
    // Window-thread side of the hand-over: the text goes to the list (target 2).
    void receive_hand_over(int level, std::string text, bool scroll = false);

    void set_debug_level_file(int level);
    void set_debug_level_screen(int level);
    void set_debug_filename(const std::string& file_name);
    std::string debug_filename() const;
    // Headless: a debug file that cannot be written is also said on stderr.
    void report_debug_file_failures_on_stderr(bool on) { failures_on_stderr_.store(on); }

    // "%02u:%02u:%02u.%03u  |  text\n" with the local time now.
    static std::string log_line(std::string_view text);

    // Thresholds; read by every thread at each use, written by the window thread.
    std::atomic<int> debug_level_file{0};
    std::atomic<int> debug_level_screen{1};
    std::atomic<int> debug_level_max{1};

    // Guards the debug-file appends, the list updates, debug_filename_ and
    // the debug file's bookkeeping (cut_line_checked_, failure_reported_).
    mutable std::recursive_mutex log_lock;

private:
    bool on_window_thread() const;
    // Appends `line` to the debug file; the first append to a file ends a
    // line that a killed run left cut, and a failure is said once (until a
    // write succeeds again). Called with log_lock held.
    void append_to_debug_file(const std::string& line);
    // The text on the list (or by hand-over) whatever the thresholds, and on
    // stderr when asked for.
    void report_debug_file_failure(const std::string& text);

    ControlPort* window_ = nullptr;
    std::thread::id window_thread_;
    std::string debug_filename_;
    std::string cut_line_checked_;          // the debug file whose last line was looked at
    bool failure_reported_ = false;         // a failed write of the debug file was said
    std::atomic<bool> failures_on_stderr_{false};
};
