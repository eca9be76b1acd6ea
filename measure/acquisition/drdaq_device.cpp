#include "measure/acquisition/drdaq_device.h"

#include "common/contract.h"

#include "common/text_utils.h"

#include <chrono>
#include <cstdio>
#include <thread>

DrDaqDevice::DrDaqDevice(std::shared_ptr<DrDaqDriver> driver, double ready_wait_seconds)
    : driver_(std::move(driver)), ready_wait_seconds_(ready_wait_seconds) {
    MEASURE_CHECK(ready_wait_seconds >= 0.0, "the ready wait is a time");
}

DrDaqDevice::~DrDaqDevice() {
    close_unit();
}

const DrDaqDriverApi* DrDaqDevice::api() const {
    return driver_ ? &driver_->api() : nullptr;
}

std::string DrDaqDevice::get_last_message() const {
    // The text is copied out under the lock, so the caller's string is unaffected by a later
    // set_last_message from another thread.
    std::lock_guard<std::mutex> guard(message_lock_);
    return last_message_;
}

void DrDaqDevice::set_last_message(const std::string& text) {
    std::lock_guard<std::mutex> guard(message_lock_);
    last_message_ = text;
}

std::string DrDaqDevice::driver_description() const {
    return driver_ ? driver_->description() : "no driver";
}

int64_t DrDaqDevice::lost_values() const {
    const DrDaqDriverApi* driver = api();
    uint64_t lost = 0;
    // -1 stands for unknown: no driver, a driver without this optional function, or a call that
    // failed. It differs from 0, which means that nothing was lost.
    if (!driver || !driver->sim_lost_values || driver->sim_lost_values(handle.load(), &lost) != 0) return -1;
    return static_cast<int64_t>(lost);
}

int64_t DrDaqDevice::samples_left() const {
    const DrDaqDriverApi* driver = api();
    int64_t left = -1;
    if (!driver || !driver->sim_samples_left || driver->sim_samples_left(handle.load(), &left) != 0) return -1;
    return left;
}

std::string DrDaqDevice::status_code_text() const {
    // Hexadecimal without a prefix: status 268 gives "10C".
    return format_text("%X", static_cast<unsigned>(last_status.load()));
}

int DrDaqDevice::open_unit() {
    const DrDaqDriverApi* driver = api();
    int16_t opened = handle.load();
    // Without a driver, opened keeps the old handle, so the store below changes nothing.
    int32_t status = driver ? driver->open_unit(&opened) : drdaq_no_driver;
    handle.store(opened); // kept as the driver left it, also on failure
    last_status.store(status);
    if (status == 0)
        set_last_message(format_text("Successfully opened with handle %i", opened));
    else
        set_last_message(format_text("Error %i by UsbDrDaqOpenUnit", status));
    return status;
}

int DrDaqDevice::close_unit() {
    int16_t closing = handle.load();
    // Nothing is open, so the driver is not called; this is the path the destructor takes after an
    // explicit close_unit.
    if (closing == 0) return last_status.load();
    const DrDaqDriverApi* driver = api();
    int32_t status = driver ? driver->close_unit(closing) : drdaq_no_driver;
    last_status.store(status);
    if (status == 0)
        set_last_message(format_text("Successfully closed handle %i", closing));
    else
        set_last_message(format_text("Error %i by UsbDrDaqCloseUnit with handle %i", status, closing));
    // Cleared even when the driver reported an error, so a failed close is not tried again on the
    // same handle.
    handle.store(0);
    streaming_.store(false);
    return status;
}

int DrDaqDevice::get_single_value(int channel, int16_t& value) {
    int16_t unit = handle.load();
    if (unit == 0) {
        set_last_message("get_single_value() failed as device not open");
        return drdaq_device_not_open;
    }
    const DrDaqDriverApi* driver = api();
    uint16_t overflow = 0;
    int32_t status = driver ? driver->get_single(unit, channel, &value, &overflow) : drdaq_no_driver;
    last_status.store(status);
    if (status != 0) {
        set_last_message(format_text("get_single_value(channel %i) returned error %i", channel, status));
        return status;
    }
    // During a stream the run clock stays the stream's time base; restarting
    // it would send the block times back to zero in the middle of a stream.
    if (!streaming_.load()) run_clock.restart();
    // An overflow gets its own return code, but value still holds what the driver delivered, and
    // last_status stays 0.
    if (overflow != 0) {
        set_last_message(format_text("get_single_value(channel %i) got overflow, value = %i", channel, value));
        return drdaq_single_overflow;
    }
    return 0;
}

int DrDaqDevice::start_streaming(uint32_t& block_us, uint32_t samples_per_block, const int32_t* channels, int count,
                                 bool keep_run_clock, const RunState* stop_wait) {
    MEASURE_CHECK(channels != nullptr && count > 0 && count <= 16, "a stream has 1 to 16 channels");
    if (handle.load() == 0) {
        int opened = open_unit();
        if (opened != 0) return opened;
    }
    const DrDaqDriverApi* driver = api();
    int16_t unit = handle.load();
    streaming_.store(false);

    int32_t channel_array[16] = {};
    for (int i = 0; i < count && i < 16; ++i)
        channel_array[i] = channels[i];
    int32_t status =
        driver ? driver->set_interval(unit, &block_us, samples_per_block, channel_array, static_cast<int16_t>(count))
               : drdaq_no_driver;
    last_status.store(status);
    if (status != 0) {
        set_last_message(format_text("Error %i by UsbDrDaqSetInterval", status));
        return status;
    }
    // Written only when it changes: a resumed stream (on the measurement
    // thread) grants the same interval that the analysis thread reads.
    const double granted = static_cast<double>(block_us) / static_cast<double>(samples_per_block) * 1e-6;
    if (granted != sample_interval) sample_interval = granted;
    set_last_message(
        format_text("Successfully SetInterval with handle %i, got sample-interval %g seconds", unit, sample_interval));

    // Two seconds' worth of values (at least two blocks) in the unit's buffer.
    // (Computed wide and capped: a tiny granted duration must not wrap the count.)
    uint64_t blocks = block_us == 0 ? 2 : 2000000u / block_us;
    if (blocks < 2) blocks = 2;
    uint64_t wanted_values = blocks * samples_per_block;
    uint32_t values = wanted_values > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wanted_values);
    status = driver->run(unit, values, drdaq_method_stream);
    last_status.store(status);
    if (status != 0) {
        set_last_message(format_text("Error %i by UsbDrDaqRun", status));
        return status;
    }
    if (!keep_run_clock) run_clock.restart();
    const Stopwatch since_run(unit_seconds);
    set_last_message(format_text("Successfully started streaming with handle %i for %lu values, interval = %g seconds",
                                 unit, static_cast<unsigned long>(values), sample_interval));

    // Poll for the unit to be ready; only the flag ends the wait, not the
    // status. A stream of one reading per block may say ready only once its
    // first reading is taken: it is given its interval on top, where a stop
    // can end the wait (headless, a restart by the measurement thread); the
    // window's start, which nothing can interrupt, keeps the plain bound.
    const double slowest_block_us = 100000.0;
    const bool stoppable = ready_wait_stop_ != nullptr || stop_wait != nullptr;
    const double wait_bound = ready_wait_seconds_ + (stoppable && samples_per_block == 1 && block_us > slowest_block_us
                                                         ? static_cast<double>(block_us) * 1e-6
                                                         : 0.0);
    double waited = since_run.elapsed();
    while (waited < wait_bound) {
        if ((ready_wait_stop_ != nullptr && ready_wait_stop_->load() != 0) ||
            (stop_wait != nullptr && stop_wait->get_run_state() == run_stopped)) {
            driver->stop(unit);
            set_last_message("Stopped while waiting for the unit with UsbDrDaqReady");
            return drdaq_ready_wait_stopped;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int16_t ready = 0;
        last_status.store(driver->ready(unit, &ready));
        if (ready != 0) {
            streaming_.store(true);
            return 0;
        }
        waited = since_run.elapsed();
    }
    // The unit runs since Run: stop it, so that it does not stream on until
    // the next start sets an interval on a running unit.
    driver->stop(unit);
    set_last_message(format_text("Waited too long (%g sec) with UsbDrDaqReady", waited));
    return drdaq_ready_timeout;
}

// The driver writes directly into the caller's buffer and through the three references, so on
// failure their contents depend on the driver.
int DrDaqDevice::get_streaming_values(int16_t* buffer, uint32_t& values_per_channel, uint16_t& overflow_mask,
                                      uint32_t& trigger_index) {
    int16_t unit = handle.load();
    if (unit == 0) {
        set_last_message("handle is 0 in get_streaming_values()");
        return drdaq_device_not_open;
    }
    const DrDaqDriverApi* driver = api();
    int32_t status = driver ? driver->get_values(unit, buffer, &values_per_channel, &overflow_mask, &trigger_index)
                            : drdaq_no_driver;
    // Success touches neither last_status nor the message, which keeps the frequent fetches free
    // of the message lock. On failure the caller gets one general code, and the driver's own
    // number is found in last_status.
    if (status == 0) return 0;
    last_status.store(status);
    set_last_message(format_text("Error %i with UsbDrDaqGetValues in get_streaming_values()", status));
    return drdaq_fetch_failed;
}

int DrDaqDevice::stop_measurement() {
    const DrDaqDriverApi* driver = api();
    int32_t status = driver ? driver->stop(handle.load()) : drdaq_no_driver;
    // Cleared whatever the driver answered, so later single readings restart the run clock again.
    streaming_.store(false);
    if (status == 0) return 0;
    // The driver's number goes into the message only; last_status keeps its earlier value.
    set_last_message(format_text("Error %i with UsbDrDaqStop in stop_measurement()", status));
    return drdaq_stop_failed;
}
