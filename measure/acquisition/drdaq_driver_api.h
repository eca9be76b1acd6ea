#pragma once
// The eight functions of the DrDAQ driver, declared by us from their call
// contract: C linkage and the standard C calling convention, a 16-bit handle,
// a 32-bit status (0 = success) and in/out parameters passed by address.
// DrDaqDevice reaches a driver only through a DrDaqDriverApi table, so the
// vendor's library and the simulated unit are interchangeable at run time.

#include <cstdint>

extern "C" {

typedef int32_t (*UsbDrDaqOpenUnitFn)(int16_t* handle);
typedef int32_t (*UsbDrDaqCloseUnitFn)(int16_t handle);
// value and overflow flag are written for the input `channel` (1..10).
typedef int32_t (*UsbDrDaqGetSingleFn)(int16_t handle, int32_t channel, int16_t* value, uint16_t* overflow);
// block_us: in the wanted block duration in microseconds, out the granted one.
typedef int32_t (*UsbDrDaqSetIntervalFn)(int16_t handle, uint32_t* block_us, uint32_t samples_per_block,
                                         int32_t* channels, int16_t channel_count);
// value_count: values per channel the unit keeps in its buffer; method 2 = streaming.
typedef int32_t (*UsbDrDaqRunFn)(int16_t handle, uint32_t value_count, int32_t method);
typedef int32_t (*UsbDrDaqReadyFn)(int16_t handle, int16_t* ready);
// values_per_channel: in the room per channel, out the rows delivered; samples are
// interleaved row by row in the channel order given to SetInterval.
typedef int32_t (*UsbDrDaqGetValuesFn)(int16_t handle, int16_t* buffer, uint32_t* values_per_channel,
                                       uint16_t* overflow_mask, uint32_t* trigger_index);
typedef int32_t (*UsbDrDaqStopFn)(int16_t handle);

// Extras only the simulated unit offers (looked up optionally in a library).
// Configure: the signal specification for units opened afterwards; writes a
// zero-terminated error text into `error` and returns non-zero when it is bad.
typedef int32_t (*DrDaqSimConfigureFn)(const char* spec, char* error, int32_t error_size);
// LostValues: values per channel dropped because they were not fetched in time.
typedef int32_t (*DrDaqSimLostValuesFn)(int16_t handle, uint64_t* lost);
typedef int32_t (*DrDaqSimSamplesLeftFn)(int16_t handle, int64_t* left);

} // extern "C"

// Block method of UsbDrDaqRun for streaming.
constexpr int32_t drdaq_method_stream = 2;

// One driver's functions. The eight are required; the extras may be null.
struct DrDaqDriverApi {
    UsbDrDaqOpenUnitFn open_unit = nullptr;
    UsbDrDaqCloseUnitFn close_unit = nullptr;
    UsbDrDaqGetSingleFn get_single = nullptr;
    UsbDrDaqSetIntervalFn set_interval = nullptr;
    UsbDrDaqRunFn run = nullptr;
    UsbDrDaqReadyFn ready = nullptr;
    UsbDrDaqGetValuesFn get_values = nullptr;
    UsbDrDaqStopFn stop = nullptr;

    DrDaqSimConfigureFn sim_configure = nullptr;
    DrDaqSimLostValuesFn sim_lost_values = nullptr;
    DrDaqSimSamplesLeftFn sim_samples_left = nullptr;

    bool complete() const {
        return open_unit && close_unit && get_single && set_interval && run && ready && get_values && stop;
    }
};
