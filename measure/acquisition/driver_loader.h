#pragma once
// Choosing and loading a DrDAQ driver: the simulated unit built into the
// program, the vendor's shared library, or any shared library named by path
// that exports the eight UsbDrDaq functions (for example libdrdaq_sim.so).

#include "measure/acquisition/drdaq_driver_api.h"

#include <memory>
#include <string>

// A loaded driver: its function table, what it is, and (for a shared library)
// the dlopen handle, closed when the last user lets go of it.
class DrDaqDriver {
public:
    DrDaqDriver(DrDaqDriverApi api, std::string description, void* library_handle = nullptr);
    DrDaqDriver(const DrDaqDriver&) = delete;
    DrDaqDriver& operator=(const DrDaqDriver&) = delete;
    virtual ~DrDaqDriver();

    const DrDaqDriverApi& api() const { return api_; }
    // "simulated unit", "vendor library libusbdrdaq.so", "library /path/x.so", ...
    const std::string& description() const { return description_; }
    // True for the simulated unit, built in or loaded as a library: its
    // values are invented, and every place a user looks must say so.
    bool simulated() const { return api_.sim_configure != nullptr; }

private:
    DrDaqDriverApi api_;
    std::string description_;
    void* library_handle_ = nullptr;
};

// The --driver option: "" or "auto" (the default: the vendor library, and
// nothing else), "sim", "vendor", or a path to a shared library. The
// simulated unit is never chosen without being asked for, so a week of
// invented data cannot be recorded by mistake.
struct DriverChoice {
    enum Kind { automatic, simulated, vendor, library };
    Kind kind = automatic;
    std::string library_path; // only for `library`

    static DriverChoice parse(const std::string& name_or_path);
};

struct DriverLoadResult {
    std::shared_ptr<DrDaqDriver> driver; // null on failure
    std::string error;                   // names the library and the missing symbol
    bool ok() const { return driver != nullptr; }
};

// Loads the chosen driver. `sim_spec` (the --sim text) configures the
// simulated unit, built in or loaded from a library that offers
// DrDaqSimConfigure; a bad spec is an error. A non-empty spec for the vendor
// library is ignored.
DriverLoadResult load_driver(const DriverChoice& choice, const std::string& sim_spec = "");
DriverLoadResult load_driver(const std::string& name_or_path, const std::string& sim_spec = "");

// Loads one shared library by name or path and resolves the eight names.
DriverLoadResult load_driver_library(const std::string& name_or_path, const std::string& sim_spec = "");

// The vendor library: libusbdrdaq.so, libusbdrdaq.so.2, then the same names
// under /opt/picoscope/lib/.
DriverLoadResult load_vendor_driver();

// The hint that ends the error of a vendor library that did not load.
extern const char* const dry_run_hint;

// The simulated unit linked into the program.
DriverLoadResult load_simulated_driver(const std::string& sim_spec = "");
