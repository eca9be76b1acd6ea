/*
 * Finished parts are handled one job at a time on a background thread. Callers queue jobs under
 * lock_, and run() takes them in order of arrival and works on each with the lock released. A job
 * first compresses, either one named part or whatever its file still has in plain form, and then
 * deletes the parts beyond the budget. The condition variable changed_ serves both directions: it
 * tells the thread of new work or the ending, and tells waiting callers that a job is done.
 */
#include "measure/analysis/part_keeper.h"

#include "common/stream_description.h"
#include "common/zstd_part.h"
#include "measure/analysis/part_retention.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// The lowest processor priority and the idle class of disk access for the
// calling thread only; a refusal leaves it at normal priority.
void lower_own_priority() {
    // Linux keeps the nice value per thread, so the kernel's id of this thread is used; the
    // process id would lower the main thread instead.
    const auto thread_id = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread_id, 19);
#ifdef SYS_ioprio_set
    constexpr int ioprio_who_process = 1;
    constexpr int ioprio_class_idle = 3;
    // The class sits above 13 bits of priority data, so the idle class is passed as 3 << 13 =
    // 24576.
    constexpr int ioprio_class_shift = 13;
    ::syscall(SYS_ioprio_set, ioprio_who_process, 0, ioprio_class_idle << ioprio_class_shift);
#endif
}

} // namespace

PartKeeper::PartKeeper(MessageLog& log) : log_(log) {}

PartKeeper::~PartKeeper() {
    finish();
}

void PartKeeper::take_up(PartJob job) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
    // finish() moves the handle out, so a job after it finds no joinable thread and starts a new
    // one. ending_ must be false again by then, or that thread would leave as soon as the queue is
    // empty.
    if (!thread_.joinable()) {
        ending_ = false;
        thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void PartKeeper::wait_until_idle() {
    std::unique_lock<std::mutex> hold(lock_);
    // An empty queue is not enough: run() removes a job before it works on it, and busy_ covers
    // that time.
    changed_.wait(hold, [this] { return jobs_.empty() && !busy_; });
}

void PartKeeper::finish() {
    // The handle is moved out under the lock but joined without it, because the thread needs lock_
    // to get through its remaining jobs. A second call finds an empty handle and joins nothing.
    std::thread ended;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
        changed_.notify_all();
        ended = std::move(thread_);
    }
    if (ended.joinable()) ended.join();
}

void PartKeeper::run() {
    pthread_setname_np(pthread_self(), "part-keeper"); // for top -H and ps -L
    lower_own_priority();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return !jobs_.empty() || ending_; });
        // The queue is tested rather than ending_, so jobs still waiting when finish() is called
        // are done first.
        if (jobs_.empty()) return; // ending, and everything done
        PartJob job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        hold.unlock();
        process(job);
        hold.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void PartKeeper::process(const PartJob& job) {
    if (job.keeping.compresses()) {
        if (!job.part_name.empty()) {
            compress(job.part_name, job.keeping);
        } else {
            for (const std::string& unfinished : unfinished_compressions(job.file_name)) {
                ::unlink(unfinished.c_str());
            }
            for (const FilePart& part : list_file_parts(job.file_name)) {
                if (!part.compressed) compress(part.path, job.keeping);
            }
        }
    }
    // This comes after the compression, so the budget counts the bytes of the compressed files.
    if (job.keeping.limits_parts()) delete_beyond_budget(job);
}

void PartKeeper::compress(const std::string& part, const PartKeeping& keeping) {
    // A sweep of the file's plain parts that ran late (this thread runs at
    // the lowest priority) may have compressed a part whose own job comes
    // after it: the part is done, not lost.
    if (::access(part.c_str(), F_OK) != 0 && errno == ENOENT &&
        ::access((part + compressed_part_suffix).c_str(), F_OK) == 0) {
        return;
    }
    CompressedPart result;
    std::string error;
    // On failure the plain part stays listed, so a later job with an empty part name tries it
    // again.
    if (!compress_part(part, keeping.compression_level, result, error)) {
        log_.log_message("Part " + part + " stays uncompressed: " + error, log_level::important,
                         log_target::file_and_hand_over);
        return;
    }
    figures_.parts_compressed.fetch_add(1, std::memory_order_relaxed);
    figures_.bytes_compressed.fetch_add(result.plain_bytes, std::memory_order_relaxed);
    figures_.compressed_bytes.fetch_add(result.compressed_bytes, std::memory_order_relaxed);
}

void PartKeeper::delete_beyond_budget(const PartJob& job) {
    const std::vector<FilePart> parts = list_file_parts(job.file_name);
    // The directory is listed again here, since the compression above may have changed names and
    // sizes.
    for (const FilePart& part : parts_beyond_budget(parts, job.keeping, job.now, job.live_files)) {
        if (::unlink(part.path.c_str()) != 0) {
            log_.log_message("Part " + part.path + " could not be deleted: " + std::strerror(errno),
                             log_level::important, log_target::file_and_hand_over);
            continue;
        }
        // The part's description goes with the last file of the part.
        const std::string plain = part.compressed ? part.path.substr(0, part.path.size() - 4) : part.path;
        // If both 'x.txt' and 'x.txt.zst' exist, deleting the first keeps the description, and
        // deleting the second removes it.
        if (::access(plain.c_str(), F_OK) != 0 && ::access((plain + compressed_part_suffix).c_str(), F_OK) != 0) {
            ::unlink(description_file_name(plain).c_str());
        }
        figures_.parts_deleted.fetch_add(1, std::memory_order_relaxed);
        figures_.bytes_deleted.fetch_add(part.bytes, std::memory_order_relaxed);
        log_.log_message("Deleted part " + part.path + " (" + std::to_string(part.bytes) + " bytes) of " +
                             job.file_name + ", beyond KEEP_PARTS_DAYS or KEEP_PARTS_BYTES",
                         log_level::important, log_target::file_and_hand_over);
    }
}
