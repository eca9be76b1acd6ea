// The device on the path of the vendor's library: the stand-in driver (the
// simulated unit behind the eight driver names, nothing else) loaded like
// the vendor's, so that nothing of the simulator's extras helps.
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/driver_loader.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

// The stand-in with `spec`, its calls traced into a fresh folder.
class StandIn : public ::testing::Test {
protected:
    void use(const std::string& spec) {
        setenv("STANDIN_DRDAQ_SIM", spec.c_str(), 1);
        setenv("STANDIN_DRDAQ_TRACE", folder.file("trace").c_str(), 1);
        loaded = load_driver(STANDIN_DRIVER_LIBRARY);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
    }
    void TearDown() override {
        unsetenv("STANDIN_DRDAQ_SIM");
        unsetenv("STANDIN_DRDAQ_TRACE");
    }
    std::string trace() const { return folder.read("trace"); }

    TempFolder folder{"standin-test"};
    DriverLoadResult loaded;
};

TEST_F(StandIn, LoadsAsAVendorLibraryWithoutTheExtras) {
    use("fast");
    EXPECT_FALSE(loaded.driver->simulated());
    EXPECT_EQ(loaded.driver->description(), std::string("library ") + STANDIN_DRIVER_LIBRARY);
    DrDaqDevice device(loaded.driver);
    ASSERT_EQ(device.open_unit(), 0);
    EXPECT_EQ(device.lost_values(), -1);
    EXPECT_EQ(device.samples_left(), -1);
}

// A unit that never says ready was started all the same: the failed start
// stops it before anything else happens to it.
TEST_F(StandIn, AReadyTimeOutStopsTheUnit) {
    use("never_ready");
    {
        DrDaqDevice device(loaded.driver, 0.1);
        uint32_t block_us = 100000;
        const int32_t channels[] = {1};
        EXPECT_EQ(device.start_streaming(block_us, 1000, channels, 1), drdaq_ready_timeout);
        EXPECT_FALSE(device.is_streaming());
    }
    EXPECT_EQ(trace(), "OpenUnit\nSetInterval\nRun\nReady\nStop\nCloseUnit\n");
}

// A restart of the unit in the middle of a stream (after it was unplugged)
// waits for it like a start; the stream's Stop ends that wait at once.
TEST_F(StandIn, AStopEndsTheWaitOfARestart) {
    use("never_ready");
    DrDaqDevice device(loaded.driver, 30.0);
    RunState run_state;
    run_state.set_run_state(run_stopped);
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    const Stopwatch waited(unit_seconds);
    EXPECT_EQ(device.start_streaming(block_us, 1000, channels, 1, true, &run_state), drdaq_ready_wait_stopped);
    EXPECT_LT(waited.elapsed(), 1.0);
    EXPECT_NE(trace().find("Run\nStop\n"), std::string::npos) << trace();
}

// A stream of one reading a second on a unit that says ready only once the
// first reading is taken (0.8 s here): it waits its interval longer than a
// stream of 100 ms blocks, which gives up after the wait's bound (0.2 s).
// Only where a stop can end the wait: the window's start cannot be stopped.
TEST_F(StandIn, ASlowStreamWaitsItsIntervalLongerForTheUnit) {
    use("ready_after=800");
    DrDaqDevice device(loaded.driver, 0.2);
    const int32_t channels[] = {1};
    uint32_t block_us = 100000;
    EXPECT_EQ(device.start_streaming(block_us, 1000, channels, 1), drdaq_ready_timeout);
    std::atomic<int> stop{0}; // as headless: a stop can end the longer wait
    device.set_ready_wait_stop(&stop);
    block_us = 1000000;
    EXPECT_EQ(device.start_streaming(block_us, 1, channels, 1), 0) << device.get_last_message();
    EXPECT_TRUE(device.is_streaming());
}

} // namespace
