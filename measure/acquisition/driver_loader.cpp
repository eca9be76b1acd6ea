/*
 * Turns a driver name, a library path or a simulator request into a DrDaqDriver with a function
 * table, or into an error text. The string form of load_driver parses its argument into a
 * DriverChoice, and the other form dispatches on it. The vendor and path routes share
 * open_driver_library, which opens the library, resolves its functions and configures it if it
 * offers that. A successful load hands the dlopen handle to the DrDaqDriver, so the table's
 * pointers are usable only while a shared_ptr to that driver lives.
 */
#include "measure/acquisition/driver_loader.h"

#include "measure/acquisition/simulator/sim_driver.h"

#include <dlfcn.h>

#include <array>
#include <utility>

DrDaqDriver::DrDaqDriver(DrDaqDriverApi api, std::string description, void* library_handle)
    : api_(api), description_(std::move(description)), library_handle_(library_handle) {}

// Function pointers copied out of api() must not be called after this, since dlclose may unmap
// their code. The built-in simulated unit passes no handle, so nothing is closed for it.
DrDaqDriver::~DrDaqDriver() {
    if (library_handle_) dlclose(library_handle_);
}

// The keywords match exactly and with case, so "Sim" is taken as a library name. A library file
// really called sim needs a path such as "./sim".
DriverChoice DriverChoice::parse(const std::string& name_or_path) {
    DriverChoice choice;
    if (name_or_path.empty() || name_or_path == "auto")
        choice.kind = automatic;
    else if (name_or_path == "sim")
        choice.kind = simulated;
    else if (name_or_path == "vendor")
        choice.kind = vendor;
    else {
        choice.kind = library;
        choice.library_path = name_or_path;
    }
    return choice;
}

namespace {

DriverLoadResult failure(std::string error) {
    DriverLoadResult result;
    result.error = std::move(error);
    return result;
}

// Resolves `name` in `library` into `slot`; false when it is missing.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// dlopen and dlsym of the eight names; `description` says what it is when
// the library is not a simulated unit.
DriverLoadResult open_driver_library(const std::string& name_or_path, const std::string& sim_spec,
                                     std::string description) {
    // Clears an error left by an earlier dl call, so the reason read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call during a
    // measurement. RTLD_LOCAL keeps the library's names from satisfying symbols of libraries
    // loaded later.
    void* library = dlopen(name_or_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return failure("Cannot load DrDAQ driver library " + name_or_path + ": " + (reason ? reason : "unknown error"));
    }
    DrDaqDriverApi api;
    // The chain stops at the first name not found, so the error reports one function even if
    // several are absent.
    const char* missing = nullptr;
    if (!resolve(library, "UsbDrDaqOpenUnit", api.open_unit))
        missing = "UsbDrDaqOpenUnit";
    else if (!resolve(library, "UsbDrDaqCloseUnit", api.close_unit))
        missing = "UsbDrDaqCloseUnit";
    else if (!resolve(library, "UsbDrDaqGetSingle", api.get_single))
        missing = "UsbDrDaqGetSingle";
    else if (!resolve(library, "UsbDrDaqSetInterval", api.set_interval))
        missing = "UsbDrDaqSetInterval";
    else if (!resolve(library, "UsbDrDaqRun", api.run))
        missing = "UsbDrDaqRun";
    else if (!resolve(library, "UsbDrDaqReady", api.ready))
        missing = "UsbDrDaqReady";
    else if (!resolve(library, "UsbDrDaqGetValues", api.get_values))
        missing = "UsbDrDaqGetValues";
    else if (!resolve(library, "UsbDrDaqStop", api.stop))
        missing = "UsbDrDaqStop";
    // No DrDaqDriver owns the handle yet, so each failure from here on has to close it itself.
    if (missing) {
        dlclose(library);
        return failure("DrDAQ driver library " + name_or_path + " lacks the function " + missing);
    }
    // The results are ignored because a null slot is valid here: a null sim_configure is what
    // marks the driver as not simulated.
    resolve(library, "DrDaqSimConfigure", api.sim_configure); // optional extras
    resolve(library, "DrDaqSimLostValues", api.sim_lost_values);
    resolve(library, "DrDaqSimSamplesLeft", api.sim_samples_left);

    if (api.sim_configure) {
        // Always configure, so a library loaded twice starts from the given spec.
        std::array<char, 512> reason{};
        if (api.sim_configure(sim_spec.c_str(), reason.data(), static_cast<int32_t>(reason.size())) != 0) {
            dlclose(library);
            // The reason was written into our own buffer, so it can still be read after dlclose.
            return failure("Simulator specification rejected by " + name_or_path + ": " + reason.data());
        }
        description = "simulated unit from library " + name_or_path;
    }
    DriverLoadResult result;
    result.driver = std::make_shared<DrDaqDriver>(api, std::move(description), library);
    return result;
}

} // namespace

DriverLoadResult load_driver_library(const std::string& name_or_path, const std::string& sim_spec) {
    return open_driver_library(name_or_path, sim_spec, "library " + name_or_path);
}

DriverLoadResult load_vendor_driver() {
    static const char* const candidates[] = {
        "libusbdrdaq.so",
        "libusbdrdaq.so.2",
        "/opt/picoscope/lib/libusbdrdaq.so",
        "/opt/picoscope/lib/libusbdrdaq.so.2",
    };
    std::string reasons;
    // The first candidate that loads wins. One that opens but lacks a function counts as failed
    // too, and its reason joins the others, separated by "; ".
    for (const char* candidate : candidates) {
        DriverLoadResult result = open_driver_library(candidate, "", std::string("vendor library ") + candidate);
        if (result.ok()) return result;
        reasons += reasons.empty() ? "" : "; ";
        reasons += result.error;
    }
    return failure("DrDAQ vendor library not found: " + reasons);
}

DriverLoadResult load_simulated_driver(const std::string& sim_spec) {
    std::string error;
    if (!drdaq_sim::configure(sim_spec, error)) return failure("Bad simulator specification: " + error);
    DriverLoadResult result;
    result.driver = std::make_shared<DrDaqDriver>(drdaq_sim::driver_api(), "simulated unit");
    return result;
}

const char* const dry_run_hint =
    "For a dry run without the unit, use --driver sim (the simulated unit: its values are invented).";

DriverLoadResult load_driver(const DriverChoice& choice, const std::string& sim_spec) {
    switch (choice.kind) {
    case DriverChoice::simulated:
        return load_simulated_driver(sim_spec);
    case DriverChoice::library:
        return load_driver_library(choice.library_path, sim_spec);
    case DriverChoice::vendor:
    // Automatic shares the vendor route and ends in an error if that fails; it does not fall back
    // to the simulated unit.
    case DriverChoice::automatic:
        break;
    }
    DriverLoadResult vendor = load_vendor_driver();
    if (!vendor.ok()) vendor.error += ". " + std::string(dry_run_hint);
    return vendor;
}

DriverLoadResult load_driver(const std::string& name_or_path, const std::string& sim_spec) {
    return load_driver(DriverChoice::parse(name_or_path), sim_spec);
}
