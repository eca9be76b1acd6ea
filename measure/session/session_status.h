#pragma once
// SessionStatus: one snapshot of what a measurement is doing, for any front
// end (the status area, a console status line, a metrics endpoint). Taken
// by Session::status() on any thread without stopping the workers: every
// number is one atomic read, so two numbers may come from moments a block
// apart.

#include "measure/acquisition/block_queue.h"
#include "measure/analysis/channel_snapshot.h"

#include <array>
#include <cstdint>
#include <string>

struct SessionStatus {
    int run_state = 0;
    const char* run_state_text = "";
    bool streaming = false; // run state 20 or 30: stream_seconds is meaningful
    bool workers_running = false;
    bool stopped_by_program = false; // the last stream was ended by the program itself

    // The device.
    int32_t device_status = 0;      // the last driver status
    std::string device_status_code; // the same in hexadecimal ("%X")
    std::string device_message;     // the text of the last device operation
    double stream_seconds = 0.0;    // on the device's run clock
    // The finished parts (compressed, deleted by their budget) since the program started.
    bool parts_kept = false; // compression or a budget was in force in a stream
    uint64_t parts_compressed = 0;
    uint64_t part_bytes_compressed = 0; // of the plain parts
    uint64_t part_compressed_bytes = 0; // what they became
    uint64_t parts_deleted = 0;
    uint64_t part_bytes_deleted = 0;
    int64_t values_lost = -1;         // per channel, counted from the block times; -1: unknown
    int64_t values_lost_by_unit = -1; // as the driver counts them (the simulated unit); -1: it cannot

    // The stream.
    int stream_channels = 0;
    std::array<int32_t, max_stream_channels> channels{}; // their numbers, ascending
    double blocks_got = 0.0;
    double points_got = 0.0;
    double blocks_with_overflows = 0.0;
    double last_block_time = 0.0;
    double blocks_worked_up = 0.0;
    double points_worked_up = 0.0;
    double blocks_waiting = 0.0; // filled and not yet worked up
    // Per stream channel at the end of the last block worked up: value,
    // MAV, jump, overflow and underflow counts.
    ChannelStates channel_states;
};
