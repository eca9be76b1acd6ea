#pragma once
// DrDaqDevice: the only code of Measure that calls the DrDAQ driver. It keeps
// the unit's handle, the last driver status and a text describing the last
// operation's result; it never logs (callers log or show last_message).
//
// The driver is a function table (DrDaqDriverApi) chosen at start-up with
// load_driver("sim" | "vendor" | path | "", sim_spec), see driver_loader.h:
//
//     DriverLoadResult loaded = load_driver(driver_option, sim_option);
//     if (!loaded.ok()) { report(loaded.error); ... }
//     DrDaqDevice device(loaded.driver);
//
// Threads: the front-end thread opens, starts and reads single values; the
// measurement thread fetches and stops; any thread reads last_status,
// handle, run_clock, sample_interval and (through get_last_message) the text.

#include "measure/acquisition/drdaq_run_clock.h"
#include "measure/acquisition/driver_loader.h"
#include "measure/acquisition/run_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Result codes of the device's own (all begin with the hexadecimal digits 9999).
constexpr int32_t drdaq_no_driver_call_yet = 0x999999; // initial last_status
constexpr int32_t drdaq_device_not_open = 0x999980;    // handle 0
constexpr int32_t drdaq_single_overflow = 0x999981;    // single read reported overflow
constexpr int32_t drdaq_fetch_failed = 0x999960;       // UsbDrDaqGetValues failed
constexpr int32_t drdaq_ready_timeout = 0x999970;      // not ready within the wait bound
constexpr int32_t drdaq_ready_wait_stopped = 0x999971; // a stop request ended the wait
constexpr int32_t drdaq_stop_failed = 0x999983;        // UsbDrDaqStop failed
constexpr int32_t drdaq_no_driver = 0x999990;          // constructed without a driver

// The unit's inputs 1..10 by name (the labels on its case); "" outside.
inline const char* sensor_name(int channel) {
    static const char* const names[] = {"",    "ext 1", "ext 2",        "ext 3",      "scope",      "pH",
                                        "ohm", "light", "\xC2\xB0\x43", "sound-wave", "sound-level"};
    return channel >= 1 && channel <= 10 ? names[channel] : "";
}

class DrDaqDevice {
public:
    // `driver` may be null: every driver call then fails with drdaq_no_driver.
    // `ready_wait_seconds` bounds the wait for the unit after UsbDrDaqRun
    // (for a stream of one reading per block, its interval more).
    explicit DrDaqDevice(std::shared_ptr<DrDaqDriver> driver = nullptr, double ready_wait_seconds = 10.0);
    DrDaqDevice(const DrDaqDevice&) = delete;
    DrDaqDevice& operator=(const DrDaqDevice&) = delete;
    virtual ~DrDaqDevice(); // close_unit

    int open_unit();
    int close_unit(); // safe to call twice
    // last_status as upper-case hexadecimal without prefix ("999999" at first).
    std::string status_code_text() const;
    int get_single_value(int channel, int16_t& value);
    // block_us in: wanted block duration (us), out: granted. `channels` holds
    // `count` channel numbers 1..10. `keep_run_clock`: a stream resumed after
    // the unit came back; the run clock goes on, so the stream's times keep
    // one time line across the gap. `stop_wait`: a run state whose stop (90)
    // also ends the wait for the unit (the measurement thread's restart).
    int start_streaming(uint32_t& block_us, uint32_t samples_per_block, const int32_t* channels, int count,
                        bool keep_run_clock = false, const RunState* stop_wait = nullptr);
    // values_per_channel in: room per channel in `buffer`, out: rows delivered.
    // A failure keeps the driver's status in last_status, so the status box
    // shows the code of the error beside its text.
    int get_streaming_values(int16_t* buffer, uint32_t& values_per_channel, uint16_t& overflow_mask,
                             uint32_t& trigger_index);
    int stop_measurement();
    // A flag that, once non-zero, ends the wait for the unit to be ready (the
    // unit is stopped again and start_streaming gives drdaq_ready_wait_stopped):
    // headless, the SIGINT/SIGTERM flag, so a stop does not wait up to 10 s.
    // Null: no such flag. Set before any stream starts.
    void set_ready_wait_stop(const std::atomic<int>* stop_flag) { ready_wait_stop_ = stop_flag; }

    // Copy of the result text of the last operation that wrote one.
    std::string get_last_message() const;
    void set_last_message(const std::string& text);

    // Which driver is in use ("simulated unit", "vendor library ...", "no driver").
    std::string driver_description() const;
    // True when the driver is the simulated unit (built in or as a library).
    bool simulated() const { return driver_ && driver_->simulated(); }
    // Values per channel the unit dropped because they were not fetched in
    // time; -1 when the driver cannot tell (the vendor's library).
    int64_t lost_values() const;
    // Samples per channel the unit has still to deliver when it has a limit
    // (the simulated unit's samples=N); -1 when it has none or cannot tell.
    int64_t samples_left() const;
    // True between a successful start_streaming and the next stop_measurement or close_unit.
    bool is_streaming() const { return streaming_.load(); }

    std::atomic<int32_t> last_status{drdaq_no_driver_call_yet};
    std::atomic<int16_t> handle{0};
    RunClock run_clock{unit_seconds};
    double sample_interval = 1e-99; // seconds between two samples of one channel, as granted

private:
    const DrDaqDriverApi* api() const;

    std::shared_ptr<DrDaqDriver> driver_;
    double ready_wait_seconds_;
    const std::atomic<int>* ready_wait_stop_ = nullptr;
    std::atomic<bool> streaming_{false};

    mutable std::mutex message_lock_; // guards last_message_ only
    std::string last_message_;
};
