#pragma once
// The eight driver functions of the simulated unit, with the same call
// contract as the vendor's library, over a process-wide table of open units.
// sim_configure sets the signal text that units opened afterwards use.

#include "measure/acquisition/drdaq_driver_api.h"

#include <cstdint>
#include <string>

namespace drdaq_sim {

// Parses `spec` (see docs/simulator.md) and keeps it for the next opens.
// False with the reason in `error`; the previous specification then stays.
bool configure(const std::string& spec, std::string& error);

// Values per channel the unit behind `handle` lost; false for an unknown handle.
bool lost_values(int16_t handle, uint64_t& lost);

// Samples per channel the unit behind `handle` has still to deliver under
// samples=N (-1 without a limit); false for an unknown handle.
bool samples_left(int16_t handle, int64_t& left);

// The function table of the simulated unit, extras included.
DrDaqDriverApi driver_api();

int32_t open_unit(int16_t* handle);
int32_t close_unit(int16_t handle);
int32_t get_single(int16_t handle, int32_t channel, int16_t* value, uint16_t* overflow);
int32_t set_interval(int16_t handle, uint32_t* block_us, uint32_t samples_per_block, int32_t* channels,
                     int16_t channel_count);
int32_t run(int16_t handle, uint32_t value_count, int32_t method);
int32_t ready(int16_t handle, int16_t* ready);
int32_t get_values(int16_t handle, int16_t* buffer, uint32_t* values_per_channel, uint16_t* overflow_mask,
                   uint32_t* trigger_index);
int32_t stop(int16_t handle);

// C-compatible forms of the extras.
int32_t configure_c(const char* spec, char* error, int32_t error_size);
int32_t lost_values_c(int16_t handle, uint64_t* lost);
int32_t samples_left_c(int16_t handle, int64_t* left);

} // namespace drdaq_sim
