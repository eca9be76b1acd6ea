// A stand-in for the vendor's driver library: the simulated unit behind the
// eight UsbDrDaq names and nothing else, so that measure loads it as it
// loads the vendor's library and cannot see the simulator's extras (its
// count of lost values, its sample limit, its name). What the unit does is
// set from outside, since the eight calls cannot carry it:
//   STANDIN_DRDAQ_SIM    the simulated unit's specification (docs/simulator.md)
//   STANDIN_DRDAQ_TRACE  a file that gets the name of every call, one a line
//                        (repeats of the same call written once), so a test
//                        sees the order of Run, Ready, Stop and CloseUnit.
#include "measure/acquisition/simulator/sim_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex trace_lock; // guards last_call and the trace file's appends
const char* last_call = nullptr;

void trace(const char* call) {
    const char* file_name = std::getenv("STANDIN_DRDAQ_TRACE");
    if (file_name == nullptr || *file_name == '\0') return;
    std::lock_guard<std::mutex> guard(trace_lock);
    if (last_call != nullptr && std::strcmp(last_call, call) == 0) return;
    last_call = call;
    if (std::FILE* file = std::fopen(file_name, "a")) {
        std::fprintf(file, "%s\n", call);
        std::fclose(file);
    }
}

// The specification is taken at every open, so one test process can open
// units of several; a bad one makes the open fail, as a unit that is not there.
bool configured() {
    static std::mutex spec_lock; // guards the configuring of the simulated unit
    std::lock_guard<std::mutex> guard(spec_lock);
    const char* spec = std::getenv("STANDIN_DRDAQ_SIM");
    std::string error;
    if (drdaq_sim::configure(spec != nullptr ? spec : "", error)) return true;
    std::fprintf(stderr, "stand-in driver: STANDIN_DRDAQ_SIM: %s\n", error.c_str());
    return false;
}

} // namespace

STANDIN_EXPORT int32_t UsbDrDaqOpenUnit(int16_t* handle) {
    trace("OpenUnit");
    return configured() ? drdaq_sim::open_unit(handle) : 3;
}

STANDIN_EXPORT int32_t UsbDrDaqCloseUnit(int16_t handle) {
    trace("CloseUnit");
    return drdaq_sim::close_unit(handle);
}

STANDIN_EXPORT int32_t UsbDrDaqGetSingle(int16_t handle, int32_t channel, int16_t* value, uint16_t* overflow) {
    trace("GetSingle");
    return drdaq_sim::get_single(handle, channel, value, overflow);
}

STANDIN_EXPORT int32_t UsbDrDaqSetInterval(int16_t handle, uint32_t* block_us, uint32_t samples_per_block,
                                           int32_t* channels, int16_t channel_count) {
    trace("SetInterval");
    return drdaq_sim::set_interval(handle, block_us, samples_per_block, channels, channel_count);
}

STANDIN_EXPORT int32_t UsbDrDaqRun(int16_t handle, uint32_t value_count, int32_t method) {
    trace("Run");
    return drdaq_sim::run(handle, value_count, method);
}

STANDIN_EXPORT int32_t UsbDrDaqReady(int16_t handle, int16_t* ready) {
    trace("Ready");
    return drdaq_sim::ready(handle, ready);
}

STANDIN_EXPORT int32_t UsbDrDaqGetValues(int16_t handle, int16_t* buffer, uint32_t* values_per_channel,
                                         uint16_t* overflow_mask, uint32_t* trigger_index) {
    trace("GetValues");
    return drdaq_sim::get_values(handle, buffer, values_per_channel, overflow_mask, trigger_index);
}

STANDIN_EXPORT int32_t UsbDrDaqStop(int16_t handle) {
    trace("Stop");
    return drdaq_sim::stop(handle);
}
