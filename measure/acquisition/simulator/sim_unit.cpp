/*
 * Plays a sampling unit in software, with one signal generator per channel. set_interval fixes the
 * sample interval and the channel order, run starts the clock and resets the counters, and
 * get_values then delivers samples from next_sample_ on until the run ends. The public calls hold
 * lock_ while they work; sample_limit, samples_available and prepare_generators take no lock
 * themselves. Once unplugged_ is set, the calls that return a status answer with unplug_status
 * before looking at their arguments.
 */
#include "measure/acquisition/simulator/sim_unit.h"

#include <algorithm>
#include <cmath>

namespace {

bool listed(const std::vector<uint64_t>& list, uint64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Whether this unit will unplug is settled once, here; the plug is asked only when the fault is
// configured. That initializer reads spec_ and plug_, so both must be declared before unplugs_ in
// the class.
SimulatedUnit::SimulatedUnit(std::shared_ptr<const SimSpec> spec, std::shared_ptr<SimPlug> plug)
    : spec_(std::move(spec)),
      plug_(std::move(plug)),
      unplugs_(spec_->faults.unplug && plug_->may_unplug()),
      opened_at_(Clock::now()) {
    prepare_generators();
}

// A generator is bound to one sample interval, so this must run after each change of
// sample_interval_. It covers all channels, not just the streamed ones, because get_single may ask
// for any of them.
void SimulatedUnit::prepare_generators() {
    for (int channel = 1; channel <= sim_channel_count; ++channel)
        generators_[channel - 1] = SimChannelGenerator(spec_->channels[channel - 1], channel, sample_interval_);
}

// UINT64_MAX stands for no limit. A planned unplugging caps the stream too: a limit of 1000 with
// unplug_after 300 gives 300, so no sample past that point is delivered.
uint64_t SimulatedUnit::sample_limit() const {
    uint64_t limit = spec_->has_sample_limit ? spec_->sample_limit : UINT64_MAX;
    if (unplugs_) limit = std::min(limit, spec_->faults.unplug_after);
    return limit;
}

uint64_t SimulatedUnit::samples_available(Clock::time_point now) const {
    double seconds = std::chrono::duration<double>(now - run_started_).count();
    double produced = std::floor(seconds / sample_interval_);
    // The comparison comes before the cast because converting a double beyond the uint64_t range
    // is undefined. For example, 0.2505 s at 1 ms per sample gives 250, or the limit if that is
    // 250 or less.
    uint64_t limit = sample_limit();
    if (!(produced < static_cast<double>(limit))) // also a limit of UINT64_MAX
        return limit;
    return produced > 0.0 ? static_cast<uint64_t>(produced) : 0;
}

int32_t SimulatedUnit::close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    // The run ends even when an injected close_status is returned.
    running_ = false;
    return spec_->faults.close_status;
}

int32_t SimulatedUnit::get_single(int32_t channel, int16_t* value, uint16_t* overflow) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    if (channel < 1 || channel > sim_channel_count || !value || !overflow) return sim_status_invalid_parameter;
    // The signal at the present moment: time since Run while streaming, else since open.
    Clock::time_point origin = running_ ? run_started_ : opened_at_;
    double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
    // Reading a single value leaves next_sample_ alone, so it takes nothing from a running stream.
    uint64_t k = static_cast<uint64_t>(std::max(0.0, std::floor(seconds / sample_interval_)));
    *value = generators_[channel - 1].value(k);
    bool forced = (spec_->faults.single_overflow_channels >> (channel - 1)) & 1u;
    *overflow = (forced || *value == sim_overflow_value || *value == sim_underflow_value) ? 1 : 0;
    return 0;
}

int32_t SimulatedUnit::set_interval(uint32_t* block_us, uint32_t samples_per_block, const int32_t* channels,
                                    int16_t channel_count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    if (!block_us || *block_us == 0 || samples_per_block == 0 || !channels || channel_count < 1 ||
        channel_count > sim_channel_count)
        return sim_status_invalid_parameter;
    // All checks come before the first write, so a rejected call leaves the earlier interval and a
    // running stream as they were.
    for (int16_t i = 0; i < channel_count; ++i)
        if (channels[i] < 1 || channels[i] > sim_channel_count) return sim_status_invalid_parameter;
    if (spec_->faults.interval_status != 0) return spec_->faults.interval_status;
    if (spec_->faults.grant_us != 0) *block_us = spec_->faults.grant_us;
    // A new interval ends the run, since next_sample_ and run_started_ belong to the old one; run
    // must be called again.
    running_ = false;
    interval_set_ = true;
    block_us_ = *block_us;
    samples_per_block_ = samples_per_block;
    // A block of 1000000 us with 1000 samples gives 1000 us, or 0.001 s, per sample.
    sample_interval_ = static_cast<double>(block_us_) / samples_per_block_ * 1e-6;
    // The order given here becomes the order of values within a row and of the bits in the
    // overflow mask.
    stream_channels_.assign(channels, channels + channel_count);
    prepare_generators();
    return 0;
}

int32_t SimulatedUnit::run(uint32_t value_count, int32_t method) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    if (!interval_set_) return sim_status_no_interval;
    if (value_count == 0 || method != 2) return sim_status_invalid_parameter;
    if (spec_->faults.run_status != 0) return spec_->faults.run_status;
    running_ = true;
    run_started_ = Clock::now();
    buffer_values_ = value_count;
    // Sample numbers and fetch call numbers start afresh with each run, so the faults listed by
    // call number strike again in every run.
    next_sample_ = 0;
    lost_ = 0;
    fetch_calls_ = 0;
    return 0;
}

int32_t SimulatedUnit::ready(int16_t* ready) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    if (!ready) return sim_status_invalid_parameter;
    // The delay affects only this flag; get_values does not consult it.
    const bool due = Clock::now() - run_started_ >= std::chrono::milliseconds(spec_->faults.ready_after_ms);
    *ready = (running_ && !spec_->faults.never_ready && due) ? 1 : 0;
    return running_ ? 0 : sim_status_not_running;
}

int32_t SimulatedUnit::get_values(int16_t* buffer, uint32_t* values_per_channel, uint16_t* overflow_mask,
                                  uint32_t* trigger_index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    if (!values_per_channel || (!buffer && *values_per_channel > 0)) return sim_status_invalid_parameter;
    // The capacity is saved before the count is zeroed, so the failures below report no values.
    uint32_t room = *values_per_channel;
    *values_per_channel = 0;
    if (overflow_mask) *overflow_mask = 0;
    if (trigger_index) *trigger_index = 0;
    if (!running_) return sim_status_not_running;

    const SimFaults& faults = spec_->faults;
    // Failed fetches count as calls but consume no samples. With fetch_fail_at 2 and
    // fetch_fail_every 3, calls 2, 3, 6 and 9 fail.
    uint64_t call = ++fetch_calls_;
    if (listed(faults.fetch_fail_at, call) || (faults.fetch_fail_every != 0 && call % faults.fetch_fail_every == 0))
        return faults.fetch_fail_status;

    uint64_t end; // one past the last sample that may be delivered now
    if (spec_->pacing == SimSpec::fast) {
        end = sample_limit();
    } else {
        end = samples_available(Clock::now());
        // The unit's buffer holds the newest buffer_values_ values; older ones are lost.
        if (end - next_sample_ > buffer_values_) {
            // With room for 1000, next_sample_ 200 and end 1500, 300 samples are lost and reading
            // resumes at 500. The loss must be added before next_sample_ moves.
            lost_ += end - next_sample_ - buffer_values_;
            next_sample_ = end - buffer_values_;
        }
    }
    // The unsigned difference relies on end not lying below next_sample_.
    uint64_t rows = std::min<uint64_t>(room, end - next_sample_);

    const std::size_t stride = stream_channels_.size();
    uint16_t mask = 0;
    // A few hundred rows at a time, every channel of them before the next
    // rows: the rows being written and the sums stay in the L1 cache instead
    // of each channel streaming through the whole block.
    for (uint64_t done = 0; done < rows;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(fetch_chunk_rows, rows - done));
        // Rows are interleaved: with two channels, row n occupies buffer[2n] and buffer[2n + 1].
        // The buffer therefore needs room times stride values.
        int16_t* chunk_rows = buffer + done * stride;
        for (std::size_t position = 0; position < stride; ++position) {
            const SimChannelGenerator& generator = generators_[stream_channels_[position] - 1];
            // The mask bit is the position in the stream, not the channel number: for channels 3
            // and 7, an overflow on 7 sets bit 1.
            if (generator.generate(next_sample_ + done, chunk, chunk_rows + position, stride, scratch_.data()))
                mask |= static_cast<uint16_t>(1u << position);
        }
        done += chunk;
    }
    // Forced bits join the real ones and leave the samples untouched; two channels without a
    // configured mask give 3.
    if (listed(faults.overflow_at, call))
        mask |= faults.overflow_mask != 0 ? faults.overflow_mask : static_cast<uint16_t>((1u << stride) - 1);
    next_sample_ += rows;
    *values_per_channel = static_cast<uint32_t>(rows);
    if (overflow_mask) *overflow_mask = mask;
    // Lost samples count towards this threshold too. With a sample limit below unplug_after it is
    // not reached.
    if (unplugs_ && next_sample_ >= faults.unplug_after) {
        unplugged_ = true; // this fetch still delivers; every later call fails
        plug_->pull_out();
    }
    return 0;
}

int32_t SimulatedUnit::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) return spec_->faults.unplug_status;
    // As in close, the run ends even when an injected status is returned.
    running_ = false;
    return spec_->faults.stop_status;
}

int64_t SimulatedUnit::samples_left() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!spec_->has_sample_limit) return -1;
    // Skipped samples count as used. The min keeps the unsigned subtraction from wrapping.
    return static_cast<int64_t>(spec_->sample_limit - std::min(next_sample_, spec_->sample_limit));
}

uint64_t SimulatedUnit::lost_values() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

bool SimulatedUnit::unplugged() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unplugged_;
}
