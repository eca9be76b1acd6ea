/*
 * Maps handles to simulated units and forwards each driver call to the unit found. configure
 * replaces the specification and plug that later opens use, while units already open keep the ones
 * they were given. open_unit hands both to a new unit and enters it in the table; close_unit takes
 * it out again. Other calls look the unit up under the registry lock and work on it after
 * releasing that lock, so a slow call on one unit does not hold up the others. The _c functions
 * wrap the extras with plain pointers and status codes.
 */
#include "measure/acquisition/simulator/sim_driver.h"

#include "measure/acquisition/simulator/sim_unit.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace drdaq_sim {
namespace {

// The open units and the signal text for the next open. Each unit has its
// own lock; registry_lock is held only to look a unit up, never during a call.
struct Registry {
    std::mutex lock; // guards units, next_handle, spec and plug
    std::map<int16_t, std::shared_ptr<SimulatedUnit>> units;
    int16_t next_handle = 1;
    // The specification and the plug exist from the start, so open_unit can use them without a
    // null test even if configure was never called.
    std::shared_ptr<const SimSpec> spec = std::make_shared<SimSpec>([] {
        SimSpec quiet;
        std::string unused;
        parse_sim_spec("", quiet, unused);
        return quiet;
    }());
    std::shared_ptr<SimPlug> plug = std::make_shared<SimPlug>(false, 0);
};

Registry& registry() {
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static Registry instance;
    return instance;
}

std::shared_ptr<SimulatedUnit> find_unit(int16_t handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.units.find(handle);
    // The returned shared_ptr keeps the unit alive through the caller's work, even if another
    // thread closes the handle meanwhile.
    return found == r.units.end() ? nullptr : found->second;
}

} // namespace

bool configure(const std::string& spec, std::string& error) {
    // Parsed into a new object before the lock is taken, so a bad text leaves the current
    // specification untouched.
    auto parsed = std::make_shared<SimSpec>();
    if (!parse_sim_spec(spec, *parsed, error)) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A new plug starts as plugged in, which forgets an earlier pull-out. It has to be made before
    // the next line moves `parsed` away.
    r.plug = std::make_shared<SimPlug>(parsed->faults.replug, parsed->faults.replug_after_ms);
    r.spec = std::move(parsed);
    return true;
}

bool lost_values(int16_t handle, uint64_t& lost) {
    auto unit = find_unit(handle);
    if (!unit) return false;
    lost = unit->lost_values();
    return true;
}

bool samples_left(int16_t handle, int64_t& left) {
    auto unit = find_unit(handle);
    if (!unit) return false;
    left = unit->samples_left();
    return true;
}

int32_t open_unit(int16_t* handle) {
    if (!handle) return sim_status_invalid_parameter;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A configured open fault comes before the plug test, so its status is the one reported even
    // while the unit is unplugged. Handle 0 marks a failed open and is not given to a unit.
    if (r.spec->faults.open_status != 0) {
        *handle = 0;
        return r.spec->faults.open_status;
    }
    if (!r.plug->present()) {
        *handle = 0; // no unit on the cable
        return r.spec->faults.unplug_status;
    }
    // Next free handle in 1..32767.
    while (r.units.count(r.next_handle))
        r.next_handle = static_cast<int16_t>(r.next_handle == INT16_MAX ? 1 : r.next_handle + 1);
    int16_t given = r.next_handle;
    // Moves past the handle just given, so a closed one is not reused at once: open gives 1, and
    // after closing it the next open gives 2. After 32767 the count returns to 1.
    r.next_handle = static_cast<int16_t>(given == INT16_MAX ? 1 : given + 1);
    r.units[given] = std::make_shared<SimulatedUnit>(r.spec, r.plug);
    *handle = given;
    return 0;
}

int32_t close_unit(int16_t handle) {
    std::shared_ptr<SimulatedUnit> unit;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.units.find(handle);
        if (found == r.units.end()) return sim_status_invalid_handle;
        // Keeps the unit alive after its table entry is erased, so close() can run below without
        // the registry lock. A second close of the same handle finds nothing and gets the
        // invalid-handle status.
        unit = found->second;
        r.units.erase(found); // the handle is gone even when closing reports a fault
    }
    return unit->close();
}

int32_t get_single(int16_t handle, int32_t channel, int16_t* value, uint16_t* overflow) {
    auto unit = find_unit(handle);
    return unit ? unit->get_single(channel, value, overflow) : sim_status_invalid_handle;
}

int32_t set_interval(int16_t handle, uint32_t* block_us, uint32_t samples_per_block, int32_t* channels,
                     int16_t channel_count) {
    auto unit = find_unit(handle);
    return unit ? unit->set_interval(block_us, samples_per_block, channels, channel_count) : sim_status_invalid_handle;
}

int32_t run(int16_t handle, uint32_t value_count, int32_t method) {
    auto unit = find_unit(handle);
    return unit ? unit->run(value_count, method) : sim_status_invalid_handle;
}

int32_t ready(int16_t handle, int16_t* ready_flag) {
    auto unit = find_unit(handle);
    return unit ? unit->ready(ready_flag) : sim_status_invalid_handle;
}

int32_t get_values(int16_t handle, int16_t* buffer, uint32_t* values_per_channel, uint16_t* overflow_mask,
                   uint32_t* trigger_index) {
    auto unit = find_unit(handle);
    return unit ? unit->get_values(buffer, values_per_channel, overflow_mask, trigger_index)
                : sim_status_invalid_handle;
}

int32_t stop(int16_t handle) {
    auto unit = find_unit(handle);
    return unit ? unit->stop() : sim_status_invalid_handle;
}

int32_t configure_c(const char* spec, char* error, int32_t error_size) {
    std::string reason;
    // A null `spec` is taken as an empty text. On success `error` is not written.
    if (configure(spec ? spec : "", reason)) return 0;
    if (error && error_size > 0) {
        // Leaves one byte for the terminator: with error_size 8 and a reason of 20 characters, 7
        // are copied and error[7] becomes '\0'.
        std::size_t length = std::min<std::size_t>(reason.size(), static_cast<std::size_t>(error_size) - 1);
        std::memcpy(error, reason.data(), length);
        error[length] = '\0';
    }
    return sim_status_invalid_parameter;
}

int32_t lost_values_c(int16_t handle, uint64_t* lost) {
    // The pointer is tested before the handle, so a null one gives the invalid-parameter status
    // even for an unknown handle. An unknown handle leaves *lost unchanged.
    if (!lost) return sim_status_invalid_parameter;
    return lost_values(handle, *lost) ? 0 : sim_status_invalid_handle;
}

int32_t samples_left_c(int16_t handle, int64_t* left) {
    if (!left) return sim_status_invalid_parameter;
    return samples_left(handle, *left) ? 0 : sim_status_invalid_handle;
}

DrDaqDriverApi driver_api() {
    DrDaqDriverApi api;
    api.open_unit = &open_unit;
    api.close_unit = &close_unit;
    api.get_single = &get_single;
    api.set_interval = &set_interval;
    api.run = &run;
    api.ready = &ready;
    api.get_values = &get_values;
    api.stop = &stop;
    // The extras use the _c forms, which report by status code and take no std::string or
    // reference.
    api.sim_configure = &configure_c;
    api.sim_lost_values = &lost_values_c;
    api.sim_samples_left = &samples_left_c;
    return api;
}

} // namespace drdaq_sim
