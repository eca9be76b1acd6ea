#pragma once
// RecordingEvents: SessionEvents for tests below the front ends. It keeps
// every status text, result row, list line and message box, answers boxes
// with their default (OK, Yes), and queues hand-overs until process_events
// carries them out into the attached log, as a front-end thread would.

#include "measure/acquisition/message_log.h"
#include "measure/acquisition/session_events.h"
#include "tests/support/recorded_hand_overs.h"
#include "tests/support/recorded_list.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RecordingEvents : public SessionEvents {
public:
    struct Box {
        std::string text;
        std::string caption;
        BoxKind kind;
    };

    // The log whose receive_hand_over takes the queued texts (none: they are only counted).
    void attach(MessageLog* log) { log_ = log; }

    void status_text(StatusBox box, std::string_view text) override {
        std::lock_guard<std::mutex> guard(lock_);
        status_[static_cast<std::size_t>(box)] = std::string(text);
    }
    void status_code(StatusBox box, int value) override { status_text(box, std::to_string(value)); }
    void result_label(int row, std::string_view text) override {
        std::lock_guard<std::mutex> guard(lock_);
        labels_[row] = std::string(text);
    }
    void result_value(int row, std::string_view text) override {
        std::lock_guard<std::mutex> guard(lock_);
        values_[row] = std::string(text);
    }
    void list_add(std::string_view line) override { lines_.add(line); }
    void list_clear() override { lines_.clear(); }
    void list_set_top(int index) override { top_ = index; }
    void hand_over(int level, std::string text) override { hand_over_queue_.post(level, std::move(text)); }
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.push_back(Box{std::string(text), std::string(caption), kind});
        return kind == BoxKind::yes_no ? answer_yes : answer_ok;
    }
    void stream_ended(StreamEnd why) override {
        std::lock_guard<std::mutex> guard(lock_);
        ends_.push_back(why);
    }

    // Carries out the queued hand-overs, waiting up to `max_ms` for the first one.
    void process_events(int max_ms) {
        hand_over_queue_.carry_out(max_ms, [this](int level, const std::string& text) {
            ++hand_overs_;
            if (log_ != nullptr) log_->receive_hand_over(level, text);
        });
    }

    // Test side.
    std::string status(StatusBox box) {
        std::lock_guard<std::mutex> guard(lock_);
        return status_[static_cast<std::size_t>(box)];
    }
    std::vector<std::string> list() { return lines_.list(); }
    // Every line ever added, also those a clear removed; without the time stamp.
    std::vector<std::string> messages() { return lines_.messages(); }
    bool has_message(const std::string& text) { return lines_.has_message(text); }
    bool has_message_starting(const std::string& start) { return lines_.has_message_starting(start); }
    // Texts handed over and carried out by process_events.
    std::vector<std::string> handed() { return hand_over_queue_.handed(); }
    std::vector<Box> boxes() {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }
    std::vector<StreamEnd> ends() {
        std::lock_guard<std::mutex> guard(lock_);
        return ends_;
    }

    int top_ = 0;
    int hand_overs_ = 0;

private:
    MessageLog* log_ = nullptr;
    std::mutex lock_; // guards everything below except lines_, which has its own
    std::array<std::string, 9> status_;
    std::map<int, std::string> labels_;
    std::map<int, std::string> values_;
    RecordedList lines_;
    std::vector<Box> boxes_;
    std::vector<StreamEnd> ends_;
    RecordedHandOvers hand_over_queue_;
};
