/*
 * Runs export_recording on one thread at a time. start resets the flags and launches it, the owner
 * polls running and progress, and take_result joins the thread and copies out the result once
 * done_ is set. started_ and out_ are plain members, so start, running and take_result belong to a
 * single owning thread.
 */
#include "viewer/background_export.h"

#include <algorithm>

namespace viewer {

BackgroundExport::~BackgroundExport() {
    cancel();
}

bool BackgroundExport::start(const Recording& recording, const RecordingDescription& description,
                             const std::string& out, const ExportSpan& span) {
    if (running()) return false;
    if (thread_.joinable()) thread_.join(); // an end nobody took
    started_ = true;
    done_.store(false);
    cancel_.store(false);
    bytes_done_.store(0);
    // At least 1, so that progress does not divide by zero for a recording without bytes.
    total_bytes_ = std::max<uint64_t>(recording.total_bytes(), 1);
    out_ = out;
    thread_ = std::thread([this, &recording, &description, out, span] {
        result_ = export_recording(recording, description, out, span, &bytes_done_, &cancel_);
        done_.store(true, std::memory_order_release);
    });
    return true;
}

void BackgroundExport::cancel() {
    cancel_.store(true);
    if (thread_.joinable()) thread_.join();
}

double BackgroundExport::progress() const {
    return static_cast<double>(bytes_done_.load(std::memory_order_relaxed)) / static_cast<double>(total_bytes_);
}

bool BackgroundExport::take_result(ExportResult& result) {
    if (!started_ || !done_.load(std::memory_order_acquire)) return false;
    if (thread_.joinable()) thread_.join();
    started_ = false;
    result = result_;
    return true;
}

} // namespace viewer
