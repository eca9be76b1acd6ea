// DrDaqDevice over the real simulated unit: every operation, its texts and
// its result codes.
#include "measure/acquisition/drdaq_device.h"
#include "measure/acquisition/simulator/sim_driver.h"
#include "measure/acquisition/simulator/sim_spec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Gives a device with its driver loaded but the unit not yet open. The load is checked with EXPECT
// because ASSERT returns without a value and so cannot be used in a function that returns one.
// Tests shorten ready_wait_seconds when the unit is meant never to become ready.
std::unique_ptr<DrDaqDevice> make_device(const std::string& sim_spec, double ready_wait_seconds = 10.0) {
    DriverLoadResult loaded = load_simulated_driver(sim_spec);
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    return std::make_unique<DrDaqDevice>(loaded.driver, ready_wait_seconds);
}

// Builds an expected message. The format must hold exactly one conversion for an int.
std::string text(const char* format, int value) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// 0x999999, decimal 10066329, is the status before any driver call, and status_code_text shows it
// in hexadecimal without a prefix. The run clock already runs from construction, and 1e-99 is the
// sample interval until a stream sets one.
TEST(DrDaqDevice, StartsWithNoDriverCallYet) {
    auto device = make_device("");
    EXPECT_EQ(device->last_status.load(), 0x999999);
    EXPECT_EQ(device->last_status.load(), 10066329);
    EXPECT_EQ(device->status_code_text(), "999999");
    EXPECT_EQ(device->handle.load(), 0);
    EXPECT_EQ(device->get_last_message(), "");
    EXPECT_EQ(device->sample_interval, 1e-99);
    double elapsed = device->run_clock.elapsed();
    EXPECT_GE(elapsed, 0.0);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_EQ(device->driver_description(), "simulated unit");
    EXPECT_FALSE(device->is_streaming());
}

TEST(DrDaqDevice, OpensAndClosesWithTheirTexts) {
    auto device = make_device("");
    ASSERT_EQ(device->open_unit(), 0);
    // Kept in a local, because close_unit resets the device's handle to 0 while its message still
    // names the old one.
    int16_t handle = device->handle.load();
    EXPECT_GT(handle, 0);
    EXPECT_EQ(device->get_last_message(), text("Successfully opened with handle %i", handle));
    EXPECT_EQ(device->status_code_text(), "0");
    EXPECT_EQ(device->lost_values(), 0);

    EXPECT_EQ(device->close_unit(), 0);
    EXPECT_EQ(device->handle.load(), 0);
    EXPECT_EQ(device->get_last_message(), text("Successfully closed handle %i", handle));
    // A second close does not reach the driver: status and text stay.
    device->last_status.store(1234);
    // The planted 1234 comes back, so with handle 0 close_unit answers with last_status as it
    // stands.
    EXPECT_EQ(device->close_unit(), 1234);
    EXPECT_EQ(device->get_last_message(), text("Successfully closed handle %i", handle));
    EXPECT_EQ(drdaq_sim::stop(handle), sim_status_invalid_handle); // the unit is really closed
}

// A failed open leaves the handle at 0, and a failed close clears it all the same. The same code
// appears in two notations: 0x2A is "2A" in the status text and 42 in the message.
TEST(DrDaqDevice, ReportsOpenAndCloseFailures) {
    auto failing_open = make_device("open_fail=5");
    EXPECT_EQ(failing_open->open_unit(), 5);
    EXPECT_EQ(failing_open->last_status.load(), 5);
    EXPECT_EQ(failing_open->status_code_text(), "5");
    EXPECT_EQ(failing_open->get_last_message(), "Error 5 by UsbDrDaqOpenUnit");
    EXPECT_EQ(failing_open->handle.load(), 0);

    auto failing_close = make_device("close_fail=0x2A");
    ASSERT_EQ(failing_close->open_unit(), 0);
    int16_t handle = failing_close->handle.load();
    EXPECT_EQ(failing_close->close_unit(), 42);
    EXPECT_EQ(failing_close->status_code_text(), "2A");
    EXPECT_EQ(failing_close->handle.load(), 0);
    EXPECT_EQ(failing_close->get_last_message(), "Error 42 by UsbDrDaqCloseUnit with handle " + std::to_string(handle));
}

TEST(DrDaqDevice, DestructionClosesTheUnit) {
    int16_t handle = 0;
    {
        auto device = make_device("");
        ASSERT_EQ(device->open_unit(), 0);
        handle = device->handle.load();
        // The simulated unit answers 0 for an open handle. This makes the invalid-handle answer
        // after the scope proof that the destructor closed it.
        EXPECT_EQ(drdaq_sim::stop(handle), 0);
    }
    EXPECT_EQ(drdaq_sim::stop(handle), sim_status_invalid_handle);
}

// Goes through the outcomes of a single read: 0x999980 when the unit is not open, 0 on success,
// 0x999981 on overflow, and the driver's own code for other errors. On overflow the value is still
// delivered.
TEST(DrDaqDevice, SingleReadWritesValueAndRestartsTheRunClock) {
    auto device = make_device("ch3=const(321);ch4=const(-5)+burst(1,1,-1);single_overflow=7");
    int16_t value = 0;
    // Not open: the driver is not called.
    EXPECT_EQ(device->get_single_value(3, value), 0x999980);
    EXPECT_EQ(device->get_last_message(), "get_single_value() failed as device not open");
    EXPECT_EQ(device->last_status.load(), 0x999999);

    ASSERT_EQ(device->open_unit(), 0);
    std::string opened = device->get_last_message();
    // After 30 ms a clock that was not restarted would show at least 0.03, above the limit of
    // 0.025 tested below.
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(device->get_single_value(3, value), 0);
    EXPECT_EQ(value, 321);
    EXPECT_EQ(device->get_last_message(), opened); // success keeps the previous text
    EXPECT_LT(device->run_clock.elapsed(), 0.025);

    // Clears the 321 of channel 3, so that the value checked next must come from the overflowing
    // read.
    value = 0;
    EXPECT_EQ(device->get_single_value(7, value), 0x999981);
    EXPECT_NEAR(value, 7000, 100); // the quiet signal of channel 7
    EXPECT_EQ(device->get_last_message(), text("get_single_value(channel 7) got overflow, value = %i", value));
    // The burst in channel 4's signal drives the reading to -32767, which is reported as an
    // overflow without single_overflow naming that channel.
    EXPECT_EQ(device->get_single_value(4, value), 0x999981);
    EXPECT_EQ(value, -32767);
    EXPECT_EQ(device->get_last_message(), "get_single_value(channel 4) got overflow, value = -32767");

    // There is no channel 11. The driver's status 13 is returned unchanged and also stored in
    // last_status.
    EXPECT_EQ(device->get_single_value(11, value), sim_status_invalid_parameter);
    EXPECT_EQ(device->last_status.load(), sim_status_invalid_parameter);
    EXPECT_EQ(device->get_last_message(), "get_single_value(channel 11) returned error 13");
}

// The unit may grant another block duration than the one asked for, and everything else follows
// from the granted one. The interval is the duration divided by the samples: 250000 us / 1000 =
// 0.00025 s. The run length is as many blocks as fit into 2000000 us, times the samples: 8 * 1000
// = 8000. At 3000000 us none would fit, and the expected 200 values show a minimum of two blocks
// of 100.
TEST(DrDaqDevice, StartsStreamingWithTheGrantedDuration) {
    struct StartCase {
        const char* spec;
        uint32_t samples;
        uint32_t granted_us;
        double interval;
        const char* message_tail;
    };
    const StartCase cases[] = {
        {"", 1000, 100000, 1e-4, " for 20000 values, interval = 0.0001 seconds"},
        {"grant_us=250000", 1000, 250000, 2.5e-4, " for 8000 values, interval = 0.00025 seconds"},
        {"grant_us=1000000", 1000, 1000000, 1e-3, " for 2000 values, interval = 0.001 seconds"},
        {"grant_us=3000000", 100, 3000000, 0.03, " for 200 values, interval = 0.03 seconds"},
    };
    for (const StartCase& c : cases) {
        auto device = make_device(c.spec);
        ASSERT_EQ(device->open_unit(), 0);
        // Lets the clock pass 0.09 s before the start, so that the limit below holds only if the
        // stream restarted it.
        std::this_thread::sleep_for(100ms);
        uint32_t block_us = 100000;
        const int32_t channels[] = {1, 8};
        ASSERT_EQ(device->start_streaming(block_us, c.samples, channels, 2), 0) << device->get_last_message();
        // block_us works both ways: the requested duration goes in, the granted one comes out.
        EXPECT_EQ(block_us, c.granted_us);
        EXPECT_DOUBLE_EQ(device->sample_interval, c.interval);
        EXPECT_EQ(device->get_last_message(), "Successfully started streaming with handle " +
                                                  std::to_string(device->handle.load()) + c.message_tail);
        EXPECT_EQ(device->last_status.load(), 0);     // the status of UsbDrDaqReady
        EXPECT_LT(device->run_clock.elapsed(), 0.09); // restarted when the stream began
        EXPECT_TRUE(device->is_streaming());
    }
}

// The set-interval text is overwritten by the start text; catch it at the
// moment UsbDrDaqRun is called, through a table whose Run looks first.
const DrDaqDevice* device_seen_by_run = nullptr;
// Globals, because the driver table holds a plain function pointer and run_that_looks cannot carry
// any state of its own.
std::string message_when_run;
uint32_t values_given_to_run = 0;

int32_t run_that_looks(int16_t handle, uint32_t value_count, int32_t method) {
    message_when_run = device_seen_by_run->get_last_message();
    values_given_to_run = value_count;
    // Passes the call on to the simulated unit, so that the start completes as usual.
    return drdaq_sim::run(handle, value_count, method);
}

TEST(DrDaqDevice, WritesTheIntervalTextBeforeRun) {
    std::string error;
    ASSERT_TRUE(drdaq_sim::configure("grant_us=400000", error)) << error;
    DrDaqDriverApi api = drdaq_sim::driver_api();
    // The entry is exchanged before the driver is made from the table; the other entries stay
    // those of the simulated unit.
    api.run = &run_that_looks;
    DrDaqDevice device(std::make_shared<DrDaqDriver>(api, "simulated unit, Run observed"));
    // Must be set before start_streaming, because run_that_looks follows the pointer without a
    // check.
    device_seen_by_run = &device;
    uint32_t block_us = 100000;
    const int32_t channels[] = {3};
    ASSERT_EQ(device.start_streaming(block_us, 800, channels, 1), 0);
    // The unit grants 400000 us for 800 samples, which is 500 us or 0.0005 s per sample.
    EXPECT_EQ(message_when_run, "Successfully SetInterval with handle " + std::to_string(device.handle.load()) +
                                    ", got sample-interval 0.0005 seconds");
    EXPECT_EQ(values_given_to_run, 5u * 800u); // 2000000 / 400000 blocks of 800 values
    // The device is a local, so the global must not keep pointing at it after the test.
    device_seen_by_run = nullptr;
}

// With handle 0, start_streaming first opens the unit. If that fails it returns the open's code
// and leaves the open's text, without going on to the interval.
TEST(DrDaqDevice, StartOpensAnUnopenedUnitFirst) {
    auto device = make_device("fast");
    uint32_t block_us = 100000;
    const int32_t channels[] = {2};
    ASSERT_EQ(device->start_streaming(block_us, 100, channels, 1), 0);
    EXPECT_GT(device->handle.load(), 0);

    auto absent = make_device("open_fail=3");
    EXPECT_EQ(absent->start_streaming(block_us, 100, channels, 1), 3);
    EXPECT_EQ(absent->get_last_message(), "Error 3 by UsbDrDaqOpenUnit");
    EXPECT_EQ(absent->sample_interval, 1e-99); // no interval was set
}

// The two failures stop the start at different steps. When the interval is refused,
// sample_interval keeps 1e-99. When only the run fails, the interval has already been stored:
// 100000 us / 100 samples = 0.001 s.
TEST(DrDaqDevice, ReportsIntervalAndRunFailures) {
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    auto interval = make_device("interval_fail=61");
    EXPECT_EQ(interval->start_streaming(block_us, 100, channels, 1), 61);
    EXPECT_EQ(interval->last_status.load(), 61);
    EXPECT_EQ(interval->get_last_message(), "Error 61 by UsbDrDaqSetInterval");
    EXPECT_EQ(interval->sample_interval, 1e-99);

    auto run = make_device("run_fail=62");
    EXPECT_EQ(run->start_streaming(block_us, 100, channels, 1), 62);
    EXPECT_EQ(run->last_status.load(), 62);
    EXPECT_EQ(run->get_last_message(), "Error 62 by UsbDrDaqRun");
    EXPECT_DOUBLE_EQ(run->sample_interval, 0.001);
    EXPECT_FALSE(run->is_streaming());
}

TEST(DrDaqDevice, GivesUpWhenTheUnitNeverBecomesReady) {
    // The wait is cut to 0.2 s here; with the default of 10 s the test would take that long.
    auto device = make_device("never_ready", 0.2);
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(device->start_streaming(block_us, 100, channels, 1), 0x999970);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(took, 0.2);
    std::string message = device->get_last_message();
    double waited = 0.0;
    char tail[64] = {};
    // Splits the message, since the waited time differs from run to run. %lf takes the seconds and
    // %63[^\n] the rest of the line, leaving one byte of tail for the terminator.
    ASSERT_EQ(std::sscanf(message.c_str(), "Waited too long (%lf sec)%63[^\n]", &waited, tail), 2) << message;
    EXPECT_STREQ(tail, " with UsbDrDaqReady");
    EXPECT_GE(waited, 0.2);
    // The time in the message is measured inside the call, so it cannot exceed the time measured
    // around it.
    EXPECT_LE(waited, took);
    EXPECT_EQ(device->last_status.load(), 0); // Ready answered, only its flag stayed 0
    EXPECT_FALSE(device->is_streaming());
}

TEST(DrDaqDevice, FetchesStreamedValues) {
    auto device = make_device("fast;ch1=steps(1,1);ch8=const(-8)");
    int16_t buffer[20] = {};
    uint32_t n = 10;
    // Starts at 1 so that the 0 expected after the fetch must have been written by it.
    uint16_t mask = 1;
    uint32_t trigger = 1;
    // A fetch with handle 0 is turned down by the device with its own code and text.
    EXPECT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0x999980);
    EXPECT_EQ(device->get_last_message(), "handle is 0 in get_streaming_values()");

    uint32_t block_us = 100000;
    // The channels are deliberately not in ascending order. Columns follow this list, so channel 8
    // comes first in each row and channel 1, which counts the rows, second.
    const int32_t channels[] = {8, 1};
    ASSERT_EQ(device->start_streaming(block_us, 1000, channels, 2), 0);
    ASSERT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0);
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(mask, 0);
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(buffer[row * 2], -8);
        EXPECT_EQ(buffer[row * 2 + 1], row);
    }
    EXPECT_EQ(device->lost_values(), 0);
}

// The second fetch fails, while the first and third succeed. The caller gets the device's code
// 0x999960, and the driver's 321 goes into the text and last_status.
TEST(DrDaqDevice, ReportsAFailedFetch) {
    auto device = make_device("fast;fetch_fail_at=2;fetch_fail_status=321");
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    ASSERT_EQ(device->start_streaming(block_us, 100, channels, 1), 0);
    int16_t buffer[10];
    uint32_t n = 10;
    uint16_t mask = 0;
    uint32_t trigger = 0;
    ASSERT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0);
    std::string before = device->get_last_message();
    // n was overwritten by the fetch before, so the room must be stated anew for each call.
    n = 10;
    EXPECT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0x999960);
    EXPECT_EQ(device->get_last_message(), "Error 321 with UsbDrDaqGetValues in get_streaming_values()");
    EXPECT_EQ(device->last_status.load(), 321); // the status box shows the failure's own code
    n = 10;
    EXPECT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0);
    EXPECT_EQ(n, 10u);
    // The successful third fetch does not bring back the start text; the error message stays until
    // something else writes one.
    EXPECT_NE(before, device->get_last_message());
}

// Stopping ends the run but not the connection, so the second start uses the unit that is already
// open.
TEST(DrDaqDevice, StopsAndStartsAgain) {
    auto device = make_device("fast;ch1=steps(1,1)");
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    int16_t buffer[5];
    uint32_t n = 5;
    uint16_t mask = 0;
    uint32_t trigger = 0;
    ASSERT_EQ(device->start_streaming(block_us, 100, channels, 1), 0);
    ASSERT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0);
    std::string started = device->get_last_message();
    EXPECT_EQ(device->stop_measurement(), 0);
    EXPECT_EQ(device->get_last_message(), started); // success writes no text
    EXPECT_NE(device->handle.load(), 0);            // the unit stays open
    EXPECT_FALSE(device->is_streaming());

    ASSERT_EQ(device->start_streaming(block_us, 100, channels, 1), 0);
    n = 5;
    ASSERT_EQ(device->get_streaming_values(buffer, n, mask, trigger), 0);
    // The first run delivered samples 0 to 4. Had it merely continued, this fetch would begin with
    // 5.
    EXPECT_EQ(buffer[0], 0); // a new run starts at sample 0
    EXPECT_EQ(buffer[4], 4);
}

// Unlike a failed fetch, a failed stop does not touch last_status: the driver's 63 appears only in
// the text, and the caller gets 0x999983. The handle is kept, so the unit can still be closed.
TEST(DrDaqDevice, ReportsAFailedStop) {
    auto device = make_device("stop_fail=63");
    ASSERT_EQ(device->open_unit(), 0);
    int16_t handle = device->handle.load();
    EXPECT_EQ(device->stop_measurement(), 0x999983);
    EXPECT_EQ(device->get_last_message(), "Error 63 with UsbDrDaqStop in stop_measurement()");
    EXPECT_EQ(device->last_status.load(), 0); // still the status of the open
    EXPECT_EQ(device->handle.load(), handle);
}

// The stop does not check the handle itself, unlike the single read and the fetch. The driver gets
// handle 0 and answers 12, which the device reports like any other failed stop.
TEST(DrDaqDevice, StopWithoutHandleStillAsksTheDriver) {
    auto device = make_device("");
    EXPECT_EQ(device->stop_measurement(), 0x999983);
    EXPECT_EQ(device->get_last_message(), "Error 12 with UsbDrDaqStop in stop_measurement()");
    EXPECT_EQ(device->last_status.load(), 0x999999);
}

// A default-constructed device has no driver, yet its calls return codes instead of crashing. The
// open gives 0x999990, which its message prints in decimal as 10066320, and lost_values answers
// -1.
TEST(DrDaqDevice, WithoutDriverEveryCallFails) {
    DrDaqDevice device;
    EXPECT_EQ(device.driver_description(), "no driver");
    EXPECT_EQ(device.open_unit(), 0x999990);
    EXPECT_EQ(device.get_last_message(), "Error 10066320 by UsbDrDaqOpenUnit");
    EXPECT_EQ(device.stop_measurement(), 0x999983);
    EXPECT_EQ(device.lost_values(), -1);
}

// A single read during a stream must not move the stream's time base.
TEST(DrDaqDevice, SingleReadDuringAStreamKeepsTheRunClock) {
    auto device = make_device("fast");
    uint32_t block_us = 100000;
    const int32_t channels[] = {1};
    ASSERT_EQ(device->start_streaming(block_us, 100, channels, 1), 0);
    std::this_thread::sleep_for(30ms);
    int16_t value = 0;
    ASSERT_EQ(device->get_single_value(5, value), 0);
    // At least 30 ms have passed since the stream began, so a clock restarted by the read would
    // show less.
    EXPECT_GE(device->run_clock.elapsed(), 0.03);
    ASSERT_EQ(device->stop_measurement(), 0);
    // Once the stream has stopped, a single read restarts the clock again.
    ASSERT_EQ(device->get_single_value(5, value), 0);
    EXPECT_LT(device->run_clock.elapsed(), 0.025);
}

// Pacing may change when samples arrive but not what they are. This also requires the noise to
// repeat itself from run to run.
TEST(DrDaqDevice, SameSamplesInFastAndRealTimePacing) {
    const char* signals = "samples=1500;ch2=sine(3000,50)+noise(200,3);ch6=ramp(1000,7)+burst(400,2)";
    std::vector<std::vector<int16_t>> runs;
    for (std::string pacing : {"fast;", "real;"}) {
        auto device = make_device(pacing + signals);
        uint32_t block_us = 10000; // 10 us per sample
        const int32_t channels[] = {2, 6};
        ASSERT_EQ(device->start_streaming(block_us, 1000, channels, 2), 0);
        std::vector<int16_t> all;
        std::vector<int16_t> buffer(2 * 333);
        // The limit of 1500 samples on two channels makes 3000 values, after which the run is
        // complete.
        while (all.size() < 3000) {
            // The two runs fetch in pieces of different size, so the comparison also shows that
            // the signals do not depend on where a fetch ends. In the fast run four fetches of 333
            // leave 168 rows for the fifth.
            uint32_t n = pacing == "fast;" ? 333 : 100;
            uint16_t mask = 0;
            uint32_t trigger = 0;
            ASSERT_EQ(device->get_streaming_values(buffer.data(), n, mask, trigger), 0);
            // Only the n rows actually delivered are taken over; the rest of the buffer is left
            // from earlier fetches.
            all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
        }
        EXPECT_EQ(device->lost_values(), 0);
        runs.push_back(all);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// The measurement thread fetches and reads the text while the window
// thread reads single values and writes the text.
TEST(DrDaqDevice, MessageIsSafeAcrossThreads) {
    // Every third fetch fails, so that the measurement thread writes messages too. Of 3000 passes
    // exactly 1000 must fail, whatever the other thread does meanwhile.
    auto device = make_device("fast;fetch_fail_every=3");
    uint32_t block_us = 100000;
    const int32_t channels[] = {1, 2, 3};
    ASSERT_EQ(device->start_streaming(block_us, 1000, channels, 3), 0);
    std::atomic<bool> done{false};
    std::thread measurement([&] {
        std::vector<int16_t> buffer(3 * 500);
        int failures = 0;
        for (int pass = 0; pass < 3000; ++pass) {
            uint32_t n = 500;
            uint16_t mask = 0;
            uint32_t trigger = 0;
            if (device->get_streaming_values(buffer.data(), n, mask, trigger) != 0) {
                ++failures;
                EXPECT_FALSE(device->get_last_message().empty());
            }
            (void)device->run_clock.elapsed();
        }
        EXPECT_EQ(failures, 1000);
        done.store(true);
    });
    int16_t value = 0;
    while (!done.load()) {
        // Channel 11 does not exist, so these reads fail and write an error text, competing with
        // the texts of the failed fetches.
        device->get_single_value(11, value);
        (void)device->get_last_message();
        (void)device->status_code_text();
    }
    // The thread uses the device and done by reference, so it must have ended before either goes
    // out of scope.
    measurement.join();
    EXPECT_EQ(device->stop_measurement(), 0);
}

} // namespace
