#pragma once
// BackgroundExport: an export of a recording (see recording_export.h) on a
// thread of its own, so that the window stays usable meanwhile; the window
// polls its progress and its end. The recording and its description must
// outlive it, or be left only after cancel().

#include "viewer/recording_export.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace viewer {

class BackgroundExport {
public:
    BackgroundExport() = default;
    ~BackgroundExport(); // cancels and waits
    BackgroundExport(const BackgroundExport&) = delete;
    BackgroundExport& operator=(const BackgroundExport&) = delete;

    // Starts writing `out`; false when an export is still running.
    bool start(const Recording& recording, const RecordingDescription& description, const std::string& out,
               const ExportSpan& span = {});
    // Asks the export to end (its file is removed) and waits for it; safe to call twice.
    void cancel();

    bool running() const { return started_ && !done_.load(std::memory_order_acquire); }
    // 0..1 of the recording's bytes read.
    double progress() const;
    // Once it is no longer running: how it ended, and the end's waiting taken
    // over (the thread is joined). False when none ran since the last take.
    bool take_result(ExportResult& result);
    const std::string& out() const { return out_; }

private:
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> bytes_done_{0};
    uint64_t total_bytes_ = 1;
    std::string out_;
    ExportResult result_; // written by the thread before done_ (release), read after (acquire)
};

} // namespace viewer
