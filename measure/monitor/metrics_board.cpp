/*
 * Holds the live figures of a measurement in atomic cells and copies them into a plain
 * BoardSnapshot on request. Set-up calls fill a channel, file or disk cell first and then publish
 * it with a release store; snapshot() makes the matching acquire load before it reads the cell.
 * Later updates go straight into the cells by channel number or slot. Since the numbers are loaded
 * one by one, a snapshot taken during an update can mix old and new figures.
 */
#include "measure/monitor/metrics_board.h"

#include <cassert>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Channel numbers start at 1 and array indexes at 0, so callers check here before they subtract
// one: channel 10 lands in index 9, while 0 would wrap to a huge index.
bool valid_channel(int number) {
    return number >= 1 && number <= board_channel_count;
}

// The store count of the text tells whether an error was ever reported. Until then the result
// keeps its defaults: empty text, time 0 and set false. Nothing here resets the count, so an error
// stays visible after clear_layout().
BoardSnapshot::Error read_error(const TextCell& text, const std::atomic<double>& when) {
    BoardSnapshot::Error error;
    error.set = text.stores() > 0;
    if (error.set) {
        error.text = text.load();
        error.unix_seconds = when.load(relaxed);
    }
    return error;
}

} // namespace

const char* file_role_name(FileRole role) {
    switch (role) {
    case FileRole::raw_data:
        return "raw_data";
    case FileRole::output:
        return "output";
    case FileRole::debug:
        return "debug";
    }
    // Reached only by a value outside the three enumerators; the caller gets a usable string in
    // that case too.
    return "output";
}

void MetricsBoard::set_channel(int number, std::string_view name, std::string_view unit) {
    // A debug build stops on a bad number; with NDEBUG the assert is gone and the next line
    // ignores the call.
    assert(valid_channel(number));
    if (!valid_channel(number)) return;
    ChannelCell& cell = channels_[static_cast<std::size_t>(number - 1)];
    cell.name.store(name);
    cell.unit.store(unit);
    // Must come last: a reader that sees the flag through its acquire load also sees the name and
    // unit stored above.
    cell.in_use.store(true, std::memory_order_release);
}

// Only withdraws the cells from readers and leaves their contents. Later add_file() and add_disk()
// calls start again at slot 0 and overwrite what was there.
void MetricsBoard::clear_layout() {
    for (ChannelCell& cell : channels_)
        cell.in_use.store(false, std::memory_order_release);
    file_count_.store(0, std::memory_order_release);
    disk_count_.store(0, std::memory_order_release);
}

int MetricsBoard::add_file(FileRole role, std::string_view configured_name) {
    // Relaxed is enough, as the set-up thread is the one that changes the count. The count is also
    // the next free slot: with 31 files the new one gets slot 31, and the call after that returns
    // -1.
    const int slot = file_count_.load(relaxed);
    if (slot >= board_file_slots) return -1;
    FileCell& cell = files_[static_cast<std::size_t>(slot)];
    cell.role.store(role, relaxed);
    cell.configured_name.store(configured_name);
    cell.current_name.store(configured_name);
    // A slot used before clear_layout() still holds the old file's total, so it is set back to
    // zero before the slot is counted.
    cell.bytes.store(0, relaxed);
    file_count_.store(slot + 1, std::memory_order_release);
    return slot;
}

int MetricsBoard::add_disk(std::string_view path) {
    const int slot = disk_count_.load(relaxed);
    if (slot >= board_disk_slots) return -1;
    DiskCell& cell = disks_[static_cast<std::size_t>(slot)];
    cell.path.store(path);
    // A reused slot may carry the reading of another disk; it counts as unknown until
    // set_free_disk_bytes() is called for it.
    cell.known.store(false, relaxed);
    disk_count_.store(slot + 1, std::memory_order_release);
    return slot;
}

void MetricsBoard::set_run_state(int code, const char* text) noexcept {
    // Only the pointer is kept, not a copy of the characters. Null becomes a literal, because
    // snapshot() builds a std::string from this pointer and must not get null.
    run_state_text_.store(text ? text : "unknown", relaxed);
    run_state_.store(code, relaxed);
}

void MetricsBoard::set_stream_start(double unix_seconds) noexcept {
    stream_start_.store(unix_seconds, relaxed);
}

// Takes running totals, not increments: each call replaces the earlier values.
void MetricsBoard::set_progress(const StreamProgress& progress) noexcept {
    rows_.store(progress.rows_worked_up, relaxed);
    blocks_.store(progress.blocks_worked_up, relaxed);
    blocks_waiting_.store(progress.blocks_waiting, relaxed);
}

void MetricsBoard::set_channel_figures(int number, const ChannelFigures& figures) noexcept {
    assert(valid_channel(number));
    if (!valid_channel(number)) return;
    ChannelCell& cell = channels_[static_cast<std::size_t>(number - 1)];
    cell.overflows.store(figures.overflows, relaxed);
    cell.underflows.store(figures.underflows, relaxed);
    cell.jumps.store(figures.jumps, relaxed);
    cell.value.store(figures.value, relaxed);
    cell.average.store(figures.average, relaxed);
}

void MetricsBoard::add_file_bytes(int slot, uint64_t bytes) noexcept {
    // The -1 that add_file() returns when the board is full can be passed on here; the call then
    // does nothing. The limit is the array size, not the number of files in use.
    if (slot < 0 || slot >= board_file_slots) return;
    std::atomic<uint64_t>& total = files_[static_cast<std::size_t>(slot)].bytes;
    // One writer: a load and a store, no read-modify-write on the hot path.
    total.store(total.load(relaxed) + bytes, relaxed);
}

void MetricsBoard::set_file_name(int slot, std::string_view current_name) noexcept {
    if (slot < 0 || slot >= board_file_slots) return;
    files_[static_cast<std::size_t>(slot)].current_name.store(current_name);
}

void MetricsBoard::set_free_disk_bytes(int slot, double free_bytes) noexcept {
    if (slot < 0 || slot >= board_disk_slots) return;
    DiskCell& cell = disks_[static_cast<std::size_t>(slot)];
    cell.free_bytes.store(free_bytes, relaxed);
    cell.known.store(true, relaxed);
}

void MetricsBoard::count_alarm() noexcept {
    alarms_.store(alarms_.load(relaxed) + 1, relaxed);
}

void MetricsBoard::set_last_write_error(std::string_view text, double unix_seconds) noexcept {
    // The time goes in before the text, because read_error() takes the text's store count as the
    // sign that there is an error to show.
    write_error_.unix_seconds.store(unix_seconds, relaxed);
    write_error_.text.store(text);
}

void MetricsBoard::set_values_lost(int64_t values) noexcept {
    values_lost_.store(values, relaxed);
}

void MetricsBoard::set_last_device_error(std::string_view text, double unix_seconds) noexcept {
    device_error_.unix_seconds.store(unix_seconds, relaxed);
    device_error_.text.store(text);
}

BoardSnapshot MetricsBoard::snapshot() const {
    BoardSnapshot copy;
    copy.run_state = run_state_.load(relaxed);
    copy.run_state_text = run_state_text_.load(relaxed);
    copy.stream_start_unix_seconds = stream_start_.load(relaxed);
    copy.progress.rows_worked_up = rows_.load(relaxed);
    copy.progress.blocks_worked_up = blocks_.load(relaxed);
    copy.progress.blocks_waiting = blocks_waiting_.load(relaxed);
    copy.values_lost = values_lost_.load(relaxed);
    copy.alarms_raised = alarms_.load(relaxed);
    for (int number = 1; number <= board_channel_count; ++number) {
        const ChannelCell& cell = channels_[static_cast<std::size_t>(number - 1)];
        // Unused channels are skipped, so an entry's position is not its channel number: with
        // channels 2 and 5 in use, entries 0 and 1 carry the numbers 2 and 5.
        if (!cell.in_use.load(std::memory_order_acquire)) continue;
        BoardSnapshot::Channel channel;
        channel.number = number;
        channel.name = cell.name.load();
        channel.unit = cell.unit.load();
        channel.figures.overflows = cell.overflows.load(relaxed);
        channel.figures.underflows = cell.underflows.load(relaxed);
        channel.figures.jumps = cell.jumps.load(relaxed);
        channel.figures.value = cell.value.load(relaxed);
        channel.figures.average = cell.average.load(relaxed);
        copy.channels.push_back(std::move(channel));
    }
    // The count is read once and bounds the loop. A count of 3 guarantees that slots 0 to 2 were
    // filled before it was stored; a file added meanwhile appears in the next snapshot.
    const int files = file_count_.load(std::memory_order_acquire);
    for (int slot = 0; slot < files; ++slot) {
        const FileCell& cell = files_[static_cast<std::size_t>(slot)];
        copy.files.push_back(
            {cell.role.load(relaxed), cell.configured_name.load(), cell.current_name.load(), cell.bytes.load(relaxed)});
    }
    const int disks = disk_count_.load(std::memory_order_acquire);
    for (int slot = 0; slot < disks; ++slot) {
        const DiskCell& cell = disks_[static_cast<std::size_t>(slot)];
        copy.disks.push_back({cell.path.load(), cell.free_bytes.load(relaxed), cell.known.load(relaxed)});
    }
    copy.last_write_error = read_error(write_error_.text, write_error_.unix_seconds);
    copy.last_device_error = read_error(device_error_.text, device_error_.unix_seconds);
    copy.parts.kept = parts_kept_.load(relaxed);
    copy.parts.parts_compressed = parts_compressed_.load(relaxed);
    copy.parts.bytes_compressed = part_bytes_compressed_.load(relaxed);
    copy.parts.compressed_bytes = part_compressed_bytes_.load(relaxed);
    copy.parts.parts_deleted = parts_deleted_.load(relaxed);
    copy.parts.bytes_deleted = part_bytes_deleted_.load(relaxed);
    copy.mqtt.enabled = publisher_.enabled.load(relaxed);
    copy.mqtt.connected = publisher_.connected.load(relaxed);
    copy.mqtt.published = publisher_.published.load(relaxed);
    copy.mqtt.dropped = publisher_.dropped.load(relaxed);
    copy.mqtt.queued = publisher_.queued.load(relaxed);
    return copy;
}

// The caller passes totals since the program started, so they are stored as they are; adding them
// up here would count earlier parts again.
void MetricsBoard::set_part_figures(const PartFigures& figures) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    parts_compressed_.store(figures.parts_compressed, relaxed);
    part_bytes_compressed_.store(figures.bytes_compressed, relaxed);
    part_compressed_bytes_.store(figures.compressed_bytes, relaxed);
    parts_deleted_.store(figures.parts_deleted, relaxed);
    part_bytes_deleted_.store(figures.bytes_deleted, relaxed);
    parts_kept_.store(figures.kept, relaxed);
}
