// libdrdaq_sim.so: the simulated unit under the vendor library's eight names
// (plus the two extras), so the program can load it like the real driver.

#include "measure/acquisition/simulator/sim_driver.h"

// C linkage keeps the function names unmangled, so a loader can find them by their plain names.
// Default visibility keeps them exported even when the library is built with hidden symbols.
#define DRDAQ_EXPORT extern "C" __attribute__((visibility("default")))

// C linkage records no parameter types: a signature that differs from the caller's would still
// load and then pass wrong arguments. Change these functions only together with the function types
// the caller uses.
DRDAQ_EXPORT int32_t UsbDrDaqOpenUnit(int16_t* handle) {
    return drdaq_sim::open_unit(handle);
}

// After this call the handle is unknown, and further calls with it return the invalid-handle
// status.
DRDAQ_EXPORT int32_t UsbDrDaqCloseUnit(int16_t handle) {
    return drdaq_sim::close_unit(handle);
}

DRDAQ_EXPORT int32_t UsbDrDaqGetSingle(int16_t handle, int32_t channel, int16_t* value, uint16_t* overflow) {
    return drdaq_sim::get_single(handle, channel, value, overflow);
}

DRDAQ_EXPORT int32_t UsbDrDaqSetInterval(int16_t handle, uint32_t* block_us, uint32_t samples_per_block,
                                         int32_t* channels, int16_t channel_count) {
    return drdaq_sim::set_interval(handle, block_us, samples_per_block, channels, channel_count);
}

DRDAQ_EXPORT int32_t UsbDrDaqRun(int16_t handle, uint32_t value_count, int32_t method) {
    return drdaq_sim::run(handle, value_count, method);
}

DRDAQ_EXPORT int32_t UsbDrDaqReady(int16_t handle, int16_t* ready) {
    return drdaq_sim::ready(handle, ready);
}

DRDAQ_EXPORT int32_t UsbDrDaqGetValues(int16_t handle, int16_t* buffer, uint32_t* values_per_channel,
                                       uint16_t* overflow_mask, uint32_t* trigger_index) {
    return drdaq_sim::get_values(handle, buffer, values_per_channel, overflow_mask, trigger_index);
}

DRDAQ_EXPORT int32_t UsbDrDaqStop(int16_t handle) {
    return drdaq_sim::stop(handle);
}

// The extras need the same plain C types, so they go to the _c forms rather than to the functions
// with std::string and reference parameters.
DRDAQ_EXPORT int32_t DrDaqSimConfigure(const char* spec, char* error, int32_t error_size) {
    return drdaq_sim::configure_c(spec, error, error_size);
}

DRDAQ_EXPORT int32_t DrDaqSimLostValues(int16_t handle, uint64_t* lost) {
    return drdaq_sim::lost_values_c(handle, lost);
}

DRDAQ_EXPORT int32_t DrDaqSimSamplesLeft(int16_t handle, int64_t* left) {
    return drdaq_sim::samples_left_c(handle, left);
}
