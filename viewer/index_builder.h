#pragma once
// IndexBuilder: reads a recording once, in a thread of its own that runs
// the readers of its chunks (index_chunks.h), and fills a RecordingIndex
// front to back as they come, so that the picture sharpens while the rest
// is read. Progress is the bytes joined into the index so far.

#include "viewer/index_chunks.h"
#include "viewer/recording.h"
#include "viewer/recording_index.h"

#include <atomic>
#include <memory>
#include <thread>

namespace viewer {

class IndexBuilder {
public:
    // `recording` must outlive the builder.
    explicit IndexBuilder(const Recording& recording, const IndexOptions& options = {});
    ~IndexBuilder(); // stops and joins
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    void start();
    // Reads everything in the calling thread (for tools and tests).
    void run();
    // Asks the thread to end and waits for it; safe to call twice.
    void stop();

    const std::shared_ptr<RecordingIndex>& index() const { return index_; }

private:
    const Recording& recording_;
    const IndexOptions options_;
    std::shared_ptr<RecordingIndex> index_;
    std::atomic<bool> stop_requested_{false};
    std::thread thread_;
};

} // namespace viewer
