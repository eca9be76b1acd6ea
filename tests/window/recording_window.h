/*
 * Stands in for a real window, so that a dialog can be driven and checked without a screen. Calls
 * from the dialog land in plain maps, lists and flags, which a test reads back directly; a test
 * plays the user by setting a control and then calling the dialog's handler itself. Texts from
 * worker threads take another path: hand_over only queues them, and process_events later passes
 * them to the attached dialog on the calling thread. A test must therefore attach the dialog first
 * and keep pumping events while it waits for such a text.
 */
#pragma once
// RecordingWindow: a WindowPort for tests that keeps every control's text,
// the message list and the message boxes, answers boxes from a script, and
// queues hand-overs until process_events carries them out, as a window
// thread would.

#include "measure/window/control_ids.h"
#include "measure/window/measure_dlg.h"
#include "measure/window/window_port.h"
#include "measure/window/window_texts.h"
#include "tests/support/recorded_hand_overs.h"
#include "tests/support/recorded_list.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RecordingWindow : public WindowPort {
public:
    struct Box {
        std::string text;
        std::string caption;
        BoxKind kind;
    };

    // Stores a plain pointer and does not own the dialog. Texts carried out while none is attached
    // are counted but go nowhere.
    void attach(MeasureDlg* dialog) { dialog_ = dialog; }

    void set_text(int control, std::string_view text) override {
        std::lock_guard<std::mutex> guard(lock_); // guards every field below
        texts_[control] = std::string(text);
    }
    // Leaves the locking to set_text; taking the lock here as well would block forever, since
    // std::mutex cannot be locked twice by one thread.
    void set_integer(int control, int value) override { set_text(control, std::to_string(value)); }
    std::string get_text(int control) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Looks the control up before indexing, because operator[] would add an empty entry for a
        // control that was never set.
        return texts_.count(control) != 0 ? texts_[control] : std::string();
    }
    int get_integer(int control) override {
        // Takes the leading number as strtol does: "12x" gives 12, and an empty or non-numeric
        // text gives 0.
        return static_cast<int>(std::strtol(get_text(control).c_str(), nullptr, 10));
    }
    // A control that was never ticked reads as false, since operator[] creates the missing entry
    // with that value.
    bool get_check(int control) override { return checks_[control]; }
    void set_check(int control, bool checked) override { checks_[control] = checked; }
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.push_back(Box{std::string(text), std::string(caption), kind});
        // Answers at once instead of waiting for a user. A yes/no question gets "yes", so a test
        // that needs a "no" cannot get it here.
        return kind == BoxKind::yes_no ? answer_yes : answer_ok;
    }
    int list_count() override { return static_cast<int>(lines_.list().size()); }
    void list_add(std::string_view line) override { lines_.add(line); }
    void list_clear() override { lines_.clear(); }
    void list_set_top(int index) override { top_ = index; }
    // May be called from a worker thread, so it only queues the level and the text; the message
    // number is not kept.
    void hand_over(int /*message*/, int level, std::string text) override {
        hand_over_queue_.post(level, std::move(text));
    }

    // Changes the control without telling the dialog, so a test has to call on_combo_selected
    // afterwards. The interval box also holds free text, which is why picking an item there
    // replaces its text.
    void select_item(int combo, int index) override {
        selected_[combo] = index;
        if (combo == control_id::interval) {
            set_text(combo, item_text(combo, index));
        }
    }
    // -1 means that nothing has been selected yet; item_text turns it into an empty string.
    int selected_index(int combo) override { return selected_.count(combo) != 0 ? selected_[combo] : -1; }
    std::string item_text(int combo, int index) override {
        // Checks for a negative index before the cast, which would otherwise turn -1 into a huge
        // number. An index outside the list gives an empty text.
        auto pick = [index](const auto& items) -> std::string {
            return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[static_cast<std::size_t>(index)]
                                                                                : "";
        };
        switch (combo) {
        case control_id::request_interval:
            return pick(window_text::request_interval_items);
        case control_id::interval:
            return pick(window_text::interval_items);
        case control_id::raw_data_mode:
            return pick(window_text::raw_data_items);
        default:
            return pick(window_text::debug_level_items);
        }
    }
    void set_title(std::string_view title) override { title_ = std::string(title); }
    // Only notes the id and reports success; no timer ever fires, so tests call on_timer
    // themselves.
    unsigned start_timer(int id, int period_ms) override {
        timer_ = id;
        (void)period_ms;
        return 1;
    }
    void stop_timer(int id) override {
        (void)id;
        timer_ = 0;
    }
    void add_system_menu_entry(int command, std::string_view text) override {
        menu_command_ = command;
        menu_text_ = std::string(text);
    }
    void show_about_box(std::string_view build_note) override { about_ = std::string(build_note); }
    // Runs the dialog's handler on the calling thread, which thereby plays the window thread.
    void process_events(int max_ms) override {
        hand_over_queue_.carry_out(max_ms, [this](int level, const std::string& text) {
            ++hand_overs_;
            if (dialog_ != nullptr) dialog_->on_hand_over(level, text);
        });
    }
    // Sets a flag and nothing else, so the object stays usable and a test can clear the flag to
    // try again.
    void end_window() override { ended_ = true; }

    // Test side.
    std::vector<std::string> list() { return lines_.list(); }
    // Every line ever added, also those a clear removed; without the time stamp.
    std::vector<std::string> messages() { return lines_.messages(); }
    bool has_message(const std::string& text) { return lines_.has_message(text); }
    bool has_message_starting(const std::string& start) { return lines_.has_message_starting(start); }
    // Texts handed over to the window thread and carried out by process_events.
    std::vector<std::string> handed() { return hand_over_queue_.handed(); }
    std::vector<Box> boxes() {
        // Returns a copy made under the lock, so boxes added later do not change what the caller
        // holds.
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }

    std::map<int, bool> checks_;
    std::map<int, int> selected_;
    std::string title_;
    std::string about_;
    std::string menu_text_;
    int menu_command_ = 0;
    int timer_ = 0;
    int top_ = 0;
    int hand_overs_ = 0;
    bool ended_ = false;

private:
    MeasureDlg* dialog_ = nullptr;
    std::mutex lock_; // guards texts_ and boxes_
    std::map<int, std::string> texts_;
    RecordedList lines_;
    std::vector<Box> boxes_;
    RecordedHandOvers hand_over_queue_;
};
