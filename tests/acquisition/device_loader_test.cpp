// Choosing and loading drivers, including the shared-library build of the
// simulated unit through the loader that opens the vendor's library.
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/driver_loader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An empty option means the same as "auto". The path is filled only for the library kind, and then
// holds the option unchanged, whether absolute or relative.
TEST(DriverChoice, ReadsTheDriverOption) {
    struct Case {
        const char* option;
        DriverChoice::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"", DriverChoice::automatic, ""},
        {"auto", DriverChoice::automatic, ""},
        {"sim", DriverChoice::simulated, ""},
        {"vendor", DriverChoice::vendor, ""},
        {"/opt/x/libusbdrdaq.so", DriverChoice::library, "/opt/x/libusbdrdaq.so"},
        {"./libdrdaq_sim.so", DriverChoice::library, "./libdrdaq_sim.so"},
    };
    for (const Case& c : cases) {
        DriverChoice choice = DriverChoice::parse(c.option);
        EXPECT_EQ(choice.kind, c.kind) << c.option;
        EXPECT_EQ(choice.library_path, c.path) << c.option;
    }
}

// Reading 17 through DrDaqDevice shows that the specification given to load_driver reached the
// very unit the device talks to.
TEST(DriverLoader, LoadsTheBuiltInSimulatedUnit) {
    DriverLoadResult loaded = load_driver("sim", "fast;ch1=const(17)");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.driver->description(), "simulated unit");
    EXPECT_TRUE(loaded.driver->api().complete());
    DrDaqDevice device(loaded.driver);
    ASSERT_EQ(device.open_unit(), 0);
    int16_t value = 0;
    ASSERT_EQ(device.get_single_value(1, value), 0);
    EXPECT_EQ(value, 17);
}

// sine(1) has one argument where at least two are needed. The mistake is found while loading,
// before any unit is opened, and the error names the channel it belongs to.
TEST(DriverLoader, RejectsABadSimulatorSpecification) {
    DriverLoadResult loaded = load_driver("sim", "ch1=sine(1)");
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error, "Bad simulator specification: ch1: sine takes 2 to 4 arguments");
}

// Runs the path of a real driver: the library is opened by file name, its functions are looked up,
// and a stream goes through them. No open_unit is needed, as start_streaming opens the unit
// itself.
TEST(DriverLoader, StreamsFromTheSharedLibraryBuild) {
    DriverLoadResult loaded = load_driver(DRDAQ_SIM_LIBRARY, "fast;samples=50;ch3=steps(2,1);ch4=const(4)");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.driver->description(), std::string("simulated unit from library ") + DRDAQ_SIM_LIBRARY);
    ASSERT_NE(loaded.driver->api().sim_lost_values, nullptr);

    DrDaqDevice device(loaded.driver);
    uint32_t block_us = 100000;
    const int32_t channels[] = {3, 4};
    ASSERT_EQ(device.start_streaming(block_us, 1000, channels, 2), 0) << device.get_last_message();
    // Room for 64 rows of two channels. n goes in as the rows that fit and comes back as the rows
    // delivered, here cut to 50 by samples=50.
    std::vector<int16_t> buffer(2 * 64);
    uint32_t n = 64;
    uint16_t mask = 0;
    uint32_t trigger = 0;
    ASSERT_EQ(device.get_streaming_values(buffer.data(), n, mask, trigger), 0);
    ASSERT_EQ(n, 50u); // the sample limit
    for (int row = 0; row < 50; ++row) {
        // Rows are interleaved in the order of the channel list, so channel 3 is in the even
        // places. steps(2,1) rises by 2 per sample: row 0 holds 0, row 1 holds 2, row 49 holds 98.
        EXPECT_EQ(buffer[2 * row], 2 * row);
        EXPECT_EQ(buffer[2 * row + 1], 4);
    }
    EXPECT_EQ(device.lost_values(), 0);
    EXPECT_EQ(device.stop_measurement(), 0);
    EXPECT_EQ(device.close_unit(), 0);
}

TEST(DriverLoader, TheLibraryHasItsOwnSimulatorState) {
    // Configuring the built-in unit must not change the library's, and back.
    DriverLoadResult library = load_driver(DRDAQ_SIM_LIBRARY, "ch1=const(1)");
    ASSERT_TRUE(library.ok()) << library.error;
    // The built-in unit is configured second on purpose. With shared state its const(2) would
    // replace the library's const(1), and both reads below would give 2.
    DriverLoadResult built_in = load_driver("sim", "ch1=const(2)");
    ASSERT_TRUE(built_in.ok()) << built_in.error;
    DrDaqDevice from_library(library.driver), from_built_in(built_in.driver);
    ASSERT_EQ(from_library.open_unit(), 0);
    ASSERT_EQ(from_built_in.open_unit(), 0);
    int16_t value = 0;
    ASSERT_EQ(from_library.get_single_value(1, value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(from_built_in.get_single_value(1, value), 0);
    EXPECT_EQ(value, 2);
}

// The library judges the specification itself, and its own reason must come through behind the
// loader's prefix and the library's name.
TEST(DriverLoader, ReportsABadSpecificationFromTheLibrary) {
    DriverLoadResult loaded = load_driver(DRDAQ_SIM_LIBRARY, "pace=slow");
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error,
              std::string("Simulator specification rejected by ") + DRDAQ_SIM_LIBRARY + ": pace: must be real or fast");
}

TEST(DriverLoader, NamesTheMissingLibrary) {
    DriverLoadResult loaded = load_driver("/nonexistent/libnothing.so");
    EXPECT_FALSE(loaded.ok());
    // rfind with position 0 tests for a prefix only. What follows is the system loader's reason,
    // whose wording is not fixed here.
    EXPECT_EQ(loaded.error.rfind("Cannot load DrDAQ driver library /nonexistent/libnothing.so: ", 0), 0u)
        << loaded.error;
}

// This library can be opened but lacks a function. The load itself must fail and name it, so that
// the gap does not first show in a later call.
TEST(DriverLoader, NamesTheLibraryAndTheMissingFunction) {
    DriverLoadResult loaded = load_driver(PARTIAL_DRIVER_LIBRARY);
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error, std::string("DrDAQ driver library ") + PARTIAL_DRIVER_LIBRARY +
                                " lacks the function UsbDrDaqSetInterval");
}

// The default is the vendor's library and nothing else: without it the load
// fails with the names looked for, the loader's reason and the dry-run hint,
// instead of streaming invented values that nobody asked for.
TEST(DriverLoader, TheDefaultWithoutVendorLibraryFailsAndSaysHowToDryRun) {
    // A first load finds out whether this machine has a vendor library. If it has, the failure
    // expected below cannot occur and the test is skipped.
    DriverLoadResult vendor = load_driver("vendor");
    if (vendor.ok()) GTEST_SKIP() << "a vendor library is installed: " << vendor.driver->description();
    for (const char* name : {"", "auto", "vendor"}) {
        // A simulator specification is passed along, and even that must not make the loader turn
        // to the simulated unit.
        DriverLoadResult automatic = load_driver(name, "ch2=const(22)");
        EXPECT_FALSE(automatic.ok()) << name;
        EXPECT_NE(automatic.error.find("libusbdrdaq.so"), std::string::npos) << automatic.error;
        EXPECT_NE(automatic.error.find("/opt/picoscope/lib/libusbdrdaq.so"), std::string::npos) << automatic.error;
        // This is the wording of the GNU C library's loader, so the test depends on that platform.
        EXPECT_NE(automatic.error.find("cannot open shared object file"), std::string::npos) << automatic.error;
        EXPECT_NE(automatic.error.find("--driver sim"), std::string::npos) << automatic.error;
    }
}

// Both builds of the simulated unit say what they are.
TEST(DriverLoader, TheSimulatedUnitIsKnownAsSuch) {
    DriverLoadResult built_in = load_driver("sim");
    ASSERT_TRUE(built_in.ok()) << built_in.error;
    EXPECT_TRUE(built_in.driver->simulated());
    DriverLoadResult library = load_driver(DRDAQ_SIM_LIBRARY);
    ASSERT_TRUE(library.ok()) << library.error;
    EXPECT_TRUE(library.driver->simulated());
}

} // namespace
