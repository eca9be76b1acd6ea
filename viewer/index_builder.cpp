/*
 * Runs build_index on the caller's thread or a background one, filling an index that can outlive
 * the builder.
 */
#include "viewer/index_builder.h"

namespace viewer {

IndexBuilder::IndexBuilder(const Recording& recording, const IndexOptions& options)
    : recording_(recording), options_(options), index_(std::make_shared<RecordingIndex>(recording.channel_count())) {}

IndexBuilder::~IndexBuilder() {
    stop();
}

void IndexBuilder::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

void IndexBuilder::run() {
    build_index(recording_, *index_, stop_requested_, options_);
}

void IndexBuilder::stop() {
    // Set before joining, else the join waits for the whole recording; it stays set, so later runs
    // end early.
    stop_requested_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace viewer
