#pragma once
// The PartKeeper looks after the finished parts of a stream's files on a
// thread of its own, at the lowest priority (processor and disk), so that
// neither the analysis thread nor the writers ever wait for it: it
// compresses each part moved aside (COMPRESS_PARTS) and then deletes the
// oldest parts of that file beyond KEEP_PARTS_DAYS or KEEP_PARTS_BYTES, each
// deletion said at level 1 with the part's name and size. At the start of a
// stream it takes up what an earlier run left: parts still plain, and
// unfinished compressions, which it removes.
//
// Owned by the Session; it outlives the streams, and its end finishes the
// parts taken up before it joins the thread.

#include "measure/acquisition/message_log.h"
#include "measure/config/part_settings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PartJob {
    std::string file_name; // the live file whose parts these are
    std::string part_name; // the part just moved aside; empty: every part of the file
    PartKeeping keeping;
    std::vector<std::string> live_files; // of the stream: never deleted
    std::time_t now = 0;                 // the ages of the parts count to this moment
};

// What the keeper did, for the metrics; counted since the keeper was made.
struct PartCounters {
    std::atomic<uint64_t> parts_compressed{0};
    std::atomic<uint64_t> bytes_compressed{0}; // of the plain parts
    std::atomic<uint64_t> compressed_bytes{0}; // what they became
    std::atomic<uint64_t> parts_deleted{0};
    std::atomic<uint64_t> bytes_deleted{0};
};

class PartKeeper {
public:
    explicit PartKeeper(MessageLog& log);
    ~PartKeeper(); // finish()
    PartKeeper(const PartKeeper&) = delete;
    PartKeeper& operator=(const PartKeeper&) = delete;

    // Any thread; never waits for the work. The thread starts with the first job.
    void take_up(PartJob job);
    // Waits until every job taken up so far is done.
    void wait_until_idle();
    // Does what was taken up and ends the thread; safe to call twice. Jobs
    // taken up later start it again.
    void finish();
    const PartCounters& figures() const { return figures_; }

private:
    void run();
    void process(const PartJob& job);
    void compress(const std::string& part, const PartKeeping& keeping);
    void delete_beyond_budget(const PartJob& job);

    MessageLog& log_;
    PartCounters figures_;
    std::mutex lock_; // guards jobs_, busy_, ending_ and the start of thread_
    std::condition_variable changed_;
    std::deque<PartJob> jobs_;
    bool busy_ = false;   // a job is being done
    bool ending_ = false; // finish(): the thread ends when the jobs are done
    std::thread thread_;
};
