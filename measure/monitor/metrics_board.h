#pragma once
// MetricsBoard: what a scrape of a running measurement reads. The threads of
// a stream put their figures on the board as they go (the analysis thread
// once per block, the measurement thread its own few); the metrics server and
// the service notifier read a BoardSnapshot of it at any time.
//
// No lock anywhere: numbers are atomics, each with one writing thread, stored
// relaxed (a reader only needs each number whole, not a consistent set);
// texts are TextCells (sequence-numbered copies the writer never waits on).
// So a slow or stuck reader can never hold up the thread that writes.

#include "measure/monitor/text_cell.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The DrDAQ unit's inputs carry the channel numbers 1 to 10.
constexpr int board_channel_count = 10;
// Files and disks the board can follow; what does not fit is left off.
constexpr int board_file_slots = 32;
constexpr int board_disk_slots = 8;

// The figures of one input channel, as the channel evaluation keeps them.
struct ChannelFigures {
    uint64_t overflows = 0;
    uint64_t underflows = 0;
    uint64_t jumps = 0;
    double value = 0.0;   // the last value
    double average = 0.0; // the moving average
};

// How far the stream is, put on the board after each block.
struct StreamProgress {
    uint64_t rows_worked_up = 0;
    uint64_t blocks_worked_up = 0;
    uint64_t blocks_waiting = 0; // filled blocks not yet taken by the analysis thread
};

// What a file on the board is for.
enum class FileRole { raw_data, output, debug };
const char* file_role_name(FileRole role);

// The counters of the MQTT publisher; it writes them itself.
struct PublisherCounters {
    std::atomic<uint64_t> published{0}; // acknowledged by the broker
    std::atomic<uint64_t> dropped{0};   // not queued: the queue was full or the message too long
    std::atomic<uint64_t> queued{0};    // waiting or in flight right now
    std::atomic<bool> connected{false};
    std::atomic<bool> enabled{false}; // a publisher runs
};

// What became of the finished parts of the stream's files (compressed,
// deleted by their budget), counted since the program started; written by
// the owner of the run state at each refresh.
struct PartFigures {
    bool kept = false; // compression or a budget is in force
    uint64_t parts_compressed = 0;
    uint64_t bytes_compressed = 0; // of the plain parts
    uint64_t compressed_bytes = 0; // what they became
    uint64_t parts_deleted = 0;
    uint64_t bytes_deleted = 0;
};

// A plain copy of the board, taken by a reader.
struct BoardSnapshot {
    struct Channel {
        int number = 0;
        std::string name;
        std::string unit;
        ChannelFigures figures;
    };
    struct File {
        FileRole role = FileRole::output;
        std::string configured_name;
        std::string current_name;
        uint64_t bytes_written = 0;
    };
    struct Disk {
        std::string path;
        double free_bytes = 0.0;
        bool known = false; // a free-space reading has been made
    };
    struct Error {
        std::string text;
        double unix_seconds = 0.0;
        bool set = false;
    };

    int run_state = 0;
    std::string run_state_text;
    double stream_start_unix_seconds = 0.0; // 0 before the first stream
    StreamProgress progress;
    int64_t values_lost = 0; // per channel; -1 when nothing can be known
    uint64_t alarms_raised = 0;
    std::vector<Channel> channels; // the channels in use, by number
    std::vector<File> files;
    std::vector<Disk> disks;
    Error last_write_error;
    Error last_device_error;
    struct {
        bool enabled = false;
        bool connected = false;
        uint64_t published = 0;
        uint64_t dropped = 0;
        uint64_t queued = 0;
    } mqtt;
    PartFigures parts;
};

class MetricsBoard {
public:
    // --- Set-up, before a stream's worker threads start (its owner's thread).
    // Channel `number` (1 to 10) is in use under `name` and `unit`.
    void set_channel(int number, std::string_view name, std::string_view unit);
    // No channel in use, no file and no disk; counters and texts stay.
    void clear_layout();
    // Follows a file from now on; its slot number, or -1 when all are taken.
    int add_file(FileRole role, std::string_view configured_name);
    // Follows the free space of the disk of `path`; its slot, or -1.
    int add_disk(std::string_view path);

    // --- Owner of the run state (the thread that stores it).
    // `text` must live as long as the board (the run state's static texts).
    void set_run_state(int code, const char* text) noexcept;
    void set_part_figures(const PartFigures& figures) noexcept;
    void set_stream_start(double unix_seconds) noexcept;

    // --- Analysis thread, at the end of a block.
    void set_progress(const StreamProgress& progress) noexcept;
    void set_channel_figures(int number, const ChannelFigures& figures) noexcept;
    // One writer at a time per slot (the debug file's writers hold the log lock).
    void add_file_bytes(int slot, uint64_t bytes) noexcept;
    // A file moved aside and opened anew: its new name.
    void set_file_name(int slot, std::string_view current_name) noexcept;
    void set_free_disk_bytes(int slot, double free_bytes) noexcept;
    void count_alarm() noexcept;
    void set_last_write_error(std::string_view text, double unix_seconds) noexcept;

    // --- Measurement thread.
    void set_values_lost(int64_t values) noexcept; // -1: unknown
    void set_last_device_error(std::string_view text, double unix_seconds) noexcept;

    // --- The MQTT publisher writes these itself.
    PublisherCounters& publisher_counters() noexcept { return publisher_; }

    // --- Any thread.
    BoardSnapshot snapshot() const;

private:
    struct ChannelCell {
        std::atomic<bool> in_use{false};
        TextCell name;
        TextCell unit;
        std::atomic<uint64_t> overflows{0};
        std::atomic<uint64_t> underflows{0};
        std::atomic<uint64_t> jumps{0};
        std::atomic<double> value{0.0};
        std::atomic<double> average{0.0};
    };
    struct FileCell {
        std::atomic<FileRole> role{FileRole::output};
        TextCell configured_name;
        TextCell current_name;
        std::atomic<uint64_t> bytes{0};
    };
    struct DiskCell {
        TextCell path;
        std::atomic<double> free_bytes{0.0};
        std::atomic<bool> known{false};
    };
    struct ErrorCell {
        TextCell text;
        std::atomic<double> unix_seconds{0.0};
    };

    std::atomic<bool> parts_kept_{false};
    std::atomic<uint64_t> parts_compressed_{0};
    std::atomic<uint64_t> part_bytes_compressed_{0};
    std::atomic<uint64_t> part_compressed_bytes_{0};
    std::atomic<uint64_t> parts_deleted_{0};
    std::atomic<uint64_t> part_bytes_deleted_{0};
    std::atomic<int> run_state_{0};
    std::atomic<const char*> run_state_text_{"undefined"};
    std::atomic<double> stream_start_{0.0};
    std::atomic<uint64_t> rows_{0};
    std::atomic<uint64_t> blocks_{0};
    std::atomic<uint64_t> blocks_waiting_{0};
    std::atomic<int64_t> values_lost_{0};
    std::atomic<uint64_t> alarms_{0};
    std::array<ChannelCell, board_channel_count> channels_;
    // Slots are filled before they are counted (release), read up to the count (acquire).
    std::array<FileCell, board_file_slots> files_;
    std::atomic<int> file_count_{0};
    std::array<DiskCell, board_disk_slots> disks_;
    std::atomic<int> disk_count_{0};
    ErrorCell write_error_;
    ErrorCell device_error_;
    PublisherCounters publisher_;
};
