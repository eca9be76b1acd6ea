#pragma once
// RecordedList: what a recording front end keeps of the message list: the
// lines it holds now and every line ever added (also those a clear
// removed), for tests to look through. Any thread.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class RecordedList {
public:
    void add(std::string_view line) {
        std::lock_guard<std::mutex> guard(lock_);
        list_.emplace_back(line);
        all_lines_.emplace_back(line);
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        list_.clear();
    }
    std::vector<std::string> list() const {
        std::lock_guard<std::mutex> guard(lock_);
        return list_;
    }
    // Every line ever added, without its time stamp ("hh:mm:ss.mmm  |  ").
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> texts;
        for (const std::string& line : all_lines_) {
            texts.push_back(line.size() > stamp_length ? line.substr(stamp_length) : line);
        }
        return texts;
    }
    bool has_message(const std::string& text) const {
        for (const std::string& message : messages()) {
            if (message == text) return true;
        }
        return false;
    }
    bool has_message_starting(const std::string& start) const {
        for (const std::string& message : messages()) {
            if (message.rfind(start, 0) == 0) return true;
        }
        return false;
    }

private:
    static constexpr std::size_t stamp_length = 17;
    mutable std::mutex lock_; // guards list_ and all_lines_
    std::vector<std::string> list_;
    std::vector<std::string> all_lines_;
};
