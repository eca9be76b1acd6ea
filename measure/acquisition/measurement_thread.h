#pragma once
// The measurement thread: the producer of a stream. It takes free blocks,
// lets the device fill them with the newest values, stamps them with their
// times and running index, publishes them, and stops the device at run state 90.

#include "measure/acquisition/block_queue.h"
#include "measure/acquisition/control_port.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/message_log.h"
#include "measure/acquisition/run_counters.h"
#include "measure/acquisition/run_state.h"

// Longest pause of a pass that got nothing (no free block, no values).
constexpr int idle_pause_us = 1000;

// What the measurement thread works on; all owned by MeasureDlg.
struct MeasurementContext {
    BlockQueue& block_queue;
    DrDaqDevice& device;
    RunState& run_state;
    MessageLog& log;
    ControlPort& window;
    RunCounters& counters;
};

void measurement_thread(MeasurementContext& context);

// The system's id of the calling thread (as "ps -L" shows it).
unsigned long current_thread_id();
