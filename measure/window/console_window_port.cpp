/*
 * Replaces the dialog's window on a console: control contents are kept in memory by control
 * number, while list lines, message boxes and the about note are printed to the given stream. A
 * status line on stderr is erased before each printed line and stays away until it is shown again.
 * Hand-overs are queued and reach the dialog only on the thread that calls process_events. Output,
 * control texts and the queue have a lock each, and no method here holds two of them at once.
 */
#include "measure/window/console_window_port.h"

#include "measure/acquisition/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_texts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
template <std::size_t N>
std::string item_of(const std::array<const char*, N>& items, int index) {
    // An index of -1, which selected_index gives for a combo without a selection, yields an empty
    // text, as does one past the end.
    return index >= 0 && static_cast<std::size_t>(index) < N ? items[static_cast<std::size_t>(index)] : "";
}
} // namespace

ConsoleWindowPort::ConsoleWindowPort(std::FILE* out) : status_on_terminal_(isatty(STDERR_FILENO) == 1), out_(out) {}

// The caller must hold output_lock_, which also covers status_shown_. The escape sequence goes
// back to the first column and clears to the end of the line.
void ConsoleWindowPort::erase_status_line() {
    if (!status_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    status_shown_ = false;
}

void ConsoleWindowPort::show_status_line() {
    // With stderr redirected status_shown_ stays false, so erase_status_line writes no escape
    // sequences there either.
    if (!status_on_terminal_) return;
    // Built before output_lock_ is taken, because reading the texts takes controls_lock_.
    const std::string text = status_line();
    std::lock_guard<std::mutex> guard(output_lock_);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    status_shown_ = true;
}

void ConsoleWindowPort::clear_status_line() {
    std::lock_guard<std::mutex> guard(output_lock_);
    erase_status_line();
}

void ConsoleWindowPort::print_line(std::string_view text) {
    std::lock_guard<std::mutex> guard(output_lock_);
    erase_status_line();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ConsoleWindowPort::set_text(int control, std::string_view text) {
    std::lock_guard<std::mutex> guard(controls_lock_);
    texts_[control] = std::string(text);
}

void ConsoleWindowPort::set_integer(int control, int value) { set_text(control, std::to_string(value)); }

std::string ConsoleWindowPort::get_text(int control) {
    std::lock_guard<std::mutex> guard(controls_lock_);
    auto found = texts_.find(control);
    return found == texts_.end() ? std::string() : found->second;
}

int ConsoleWindowPort::get_integer(int control) {
    // Reads leading digits only: "12 ms" gives 12, an empty or unknown text 0.
    return static_cast<int>(std::strtol(get_text(control).c_str(), nullptr, 10));
}

bool ConsoleWindowPort::get_check(int control) { return checks_[control]; }

void ConsoleWindowPort::set_check(int control, bool checked) { checks_[control] = checked; }

int ConsoleWindowPort::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    std::string line = "[";
    line += caption.empty() ? std::string_view(window_text::caption) : caption;
    line += "] ";
    line += text;
    print_line(line);
    // Nobody is asked: a yes/no question counts as answered with yes at once.
    return kind == BoxKind::yes_no ? answer_yes : answer_ok;
}

int ConsoleWindowPort::list_count() { return list_lines_; }

void ConsoleWindowPort::list_add(std::string_view line) {
    ++list_lines_;
    print_line(line);
}

// Only the count restarts; lines already printed stay.
void ConsoleWindowPort::list_clear() { list_lines_ = 0; }

void ConsoleWindowPort::list_set_top(int index) { (void)index; }

void ConsoleWindowPort::hand_over(int message, int level, std::string text) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.push_back(HandOver{message, level, std::move(text)});
    }
    queue_filled_.notify_one();
}

void ConsoleWindowPort::process_events(int max_ms) {
    std::deque<HandOver> taken;
    {
        std::unique_lock<std::mutex> lock(queue_lock_);
        // Returns as soon as something is queued, else after max_ms; a negative wait counts as 0.
        queue_filled_.wait_for(lock, std::chrono::milliseconds(max_ms < 0 ? 0 : max_ms),
                               [this] { return !queue_.empty(); });
        // Taking the whole batch lets the lock go before the dialog runs, so a handler may call
        // hand_over itself; such an item waits for the next call.
        taken.swap(queue_);
    }
    for (HandOver& item : taken) {
        // Items with another message number, or taken while no dialog is set, are dropped.
        if (dialog_ != nullptr && (item.message == hand_over_message || item.message == hand_over_scroll_message)) {
            dialog_->on_hand_over(item.level, std::move(item.text), item.message == hand_over_scroll_message);
        }
    }
}

void ConsoleWindowPort::select_item(int combo, int index) {
    selected_[combo] = index;
    if (combo == control_id::interval) {
        set_text(combo, item_text(combo, index));   // an editable combo shows its item
    }
}

int ConsoleWindowPort::selected_index(int combo) {
    auto found = selected_.find(combo);
    return found == selected_.end() ? -1 : found->second;
}

std::string ConsoleWindowPort::item_text(int combo, int index) {
    switch (combo) {
    case control_id::request_interval:
        return item_of(window_text::request_interval_items, index);
    case control_id::interval:
        return item_of(window_text::interval_items, index);
    case control_id::raw_data_mode:
        return item_of(window_text::raw_data_items, index);
    case control_id::debug_level_file:
    case control_id::debug_level_screen:
        return item_of(window_text::debug_level_items, index);
    default:
        return "";
    }
}

void ConsoleWindowPort::set_title(std::string_view title) { title_ = std::string(title); }

unsigned ConsoleWindowPort::start_timer(int id, int period_ms) {
    (void)id;
    // Nothing fires from here: only the period is kept, one for all ids, and stop_timer sets it to
    // 0 whatever the id.
    timer_period_ms_ = period_ms;
    return period_ms > 0 ? 1u : 0u;
}

void ConsoleWindowPort::stop_timer(int id) {
    (void)id;
    timer_period_ms_ = 0;
}

void ConsoleWindowPort::add_system_menu_entry(int command, std::string_view text) {
    (void)command;
    (void)text;
}

void ConsoleWindowPort::show_about_box(std::string_view build_note) { print_line(build_note); }

void ConsoleWindowPort::end_window() { ended_ = true; }

std::string ConsoleWindowPort::status_line() {
    // The boxes show the counters as "%.3e"; the line gives every digit.
    auto whole = [this](int control) {
        char text[32];
        // A box text of "1.200e+04" becomes "12000", an empty one "0".
        std::snprintf(text, sizeof text, "%.0f", std::strtod(get_text(control).c_str(), nullptr));
        return std::string(text);
    };
    return get_text(control_id::run_state_text) + " | fetched " + whole(control_id::measurement_points) +
           " | worked up " + whole(control_id::analysis_points) + " | " + get_text(control_id::stream_seconds);
}
