/*
 * Shows a session's events on a console and passes worker texts to the session. hand_over queues a
 * text and wakes the console's thread through an eventfd if it sleeps; process_events takes the
 * queue and delivers it. Separate locks guard the status boxes, the queue and the output, so a
 * slow terminal does not hold up a thread that only sets a status or queues a text.
 */
#include "measure/headless/console_events.h"

#include "measure/session/session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

ConsoleEvents::ConsoleEvents(std::FILE* out)
    : status_on_terminal_(isatty(STDERR_FILENO) == 1), out_(out), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ConsoleEvents::~ConsoleEvents() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

void ConsoleEvents::wake() const {
    if (wake_fd_ < 0) return;
    const int saved = errno; // a signal handler leaves errno as it found it
    const uint64_t one = 1;
    // The eventfd does not block, so a failed write can be ignored: it fails with a full counter
    // only when a wake is already pending.
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
    errno = saved;
}

void ConsoleEvents::stream_ended(StreamEnd why) {
    (void)why;
    wake();
}

void ConsoleEvents::erase_status_line() {
    // Call this with output_lock_ held. The flag keeps escape codes off stderr when no status line
    // has been drawn.
    if (!status_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    status_shown_ = false;
}

void ConsoleEvents::show_status_line() {
    if (!status_on_terminal_) return;
    // The text is built before output_lock_ is taken, so the locks for the boxes and for the
    // output are not held together.
    const std::string text = status_line();
    std::lock_guard<std::mutex> guard(output_lock_);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    status_shown_ = true;
}

void ConsoleEvents::clear_status_line() {
    std::lock_guard<std::mutex> guard(output_lock_);
    erase_status_line();
}

void ConsoleEvents::print_line(std::string_view text) {
    std::lock_guard<std::mutex> guard(output_lock_);
    erase_status_line();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ConsoleEvents::status_text(StatusBox box, std::string_view text) {
    std::lock_guard<std::mutex> guard(status_lock_);
    // The value of `box` is the index, so it must stay below the size of status_.
    status_[static_cast<std::size_t>(box)] = std::string(text);
}

void ConsoleEvents::status_code(StatusBox box, int value) {
    status_text(box, std::to_string(value));
}

std::string ConsoleEvents::box_text(StatusBox box) {
    std::lock_guard<std::mutex> guard(status_lock_);
    return status_[static_cast<std::size_t>(box)];
}

// The result rows have no place on the console; the output files hold the values.
void ConsoleEvents::result_label(int row, std::string_view text) {
    (void)row;
    (void)text;
}

void ConsoleEvents::result_value(int row, std::string_view text) {
    (void)row;
    (void)text;
}

void ConsoleEvents::list_add(std::string_view line) {
    print_line(line);
}

void ConsoleEvents::hand_over(int level, std::string text) {
    bool asleep = false;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.push_back(HandOver{level, std::move(text)});
        // The flag is read under the same lock as the push. If it is false, the next
        // process_events finds the queue filled and does not wait.
        asleep = sleeping_;
    }
    if (asleep) wake();
}

int ConsoleEvents::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    std::string line = "[";
    line += caption.empty() ? std::string_view(program_caption) : caption;
    line += "] ";
    line += text;
    print_line(line);
    // Returns at once without asking, so an unattended run does not stop at a question.
    return kind == BoxKind::yes_no ? answer_yes : answer_ok;
}

void ConsoleEvents::process_events(int max_ms) {
    std::deque<HandOver> taken;
    {
        std::unique_lock<std::mutex> lock(queue_lock_);
        if (queue_.empty() && max_ms > 0) {
            // A hand-over after this sees sleeping_ and wakes the poll.
            sleeping_ = true;
            // The lock must be free during the poll, or workers could not queue. A wake that comes
            // between this unlock and the poll is not lost, because the eventfd stays readable
            // until it is read.
            lock.unlock();
            // Without an eventfd (none could be made) only the time ends the wait.
            pollfd woken{wake_fd_, POLLIN, 0};
            poll(&woken, wake_fd_ >= 0 ? 1 : 0, max_ms); // a signal (EINTR) ends it early, as it should
            if (wake_fd_ >= 0) {
                uint64_t count = 0;
                // One read resets the counter, so several wakes count as one. After a timeout
                // there is nothing to read, and the call returns at once because the descriptor
                // does not block.
                [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count); // clears the wake
            }
            lock.lock();
            sleeping_ = false;
        }
        // Swapping empties the queue in one step, and the texts are delivered without the lock, so
        // receive_hand_over may itself lead to another hand_over. That text waits for the next
        // call.
        taken.swap(queue_);
    }
    for (HandOver& item : taken) {
        // Without an attached session the texts taken are dropped.
        if (session_ != nullptr) {
            session_->receive_hand_over(item.level, std::move(item.text));
        }
    }
}

std::string ConsoleEvents::status_line() {
    // The boxes show the counters as "%.3e"; the line gives every digit,
    // from the session's counters when there is a session.
    auto whole = [this](StatusBox box, double counter) {
        char text[32];
        // Without a session the number is read back from the box, with only the digits shown
        // there: "1.235e+06" gives 1235000.
        const double value = session_ != nullptr ? counter : std::strtod(box_text(box).c_str(), nullptr);
        std::snprintf(text, sizeof text, "%.0f", value);
        return std::string(text);
    };
    SessionStatus status;
    if (session_ != nullptr) status = session_->status();
    return box_text(StatusBox::run_state_text) + " | fetched " +
           whole(StatusBox::measurement_points, status.points_got) + " | worked up " +
           whole(StatusBox::analysis_points, status.points_worked_up) + " | " + box_text(StatusBox::stream_seconds);
}
