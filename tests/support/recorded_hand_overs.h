#pragma once
// RecordedHandOvers: the hand-over queue of the recording front ends. Worker
// threads post texts for the front-end thread; carry_out waits for the first
// one, hands every queued text to the front end's receiver in order and keeps
// it, so a test can see what reached the front-end thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RecordedHandOvers {
public:
    // Any thread.
    void post(int level, std::string text) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back({level, std::move(text)});
        }
        queued_.notify_one();
    }

    // Front-end thread: waits up to `max_ms` for the first text, then calls
    // `receive(level, text)` for each queued one. Returns how many it carried out.
    template <class Receive>
    int carry_out(int max_ms, Receive&& receive) {
        std::deque<Queued> taken;
        {
            std::unique_lock<std::mutex> lock(lock_);
            queued_.wait_for(lock, std::chrono::milliseconds(max_ms), [this] { return !queue_.empty(); });
            taken.swap(queue_);
        }
        for (Queued& item : taken) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                handed_.push_back(item.text);
            }
            receive(item.level, item.text);
        }
        return static_cast<int>(taken.size());
    }

    // The texts carried out so far. Any thread.
    std::vector<std::string> handed() {
        std::lock_guard<std::mutex> guard(lock_);
        return handed_;
    }

private:
    struct Queued {
        int level;
        std::string text;
    };
    std::mutex lock_; // guards queue_ and handed_
    std::condition_variable queued_;
    std::deque<Queued> queue_;
    std::vector<std::string> handed_;
};
