/*
 * Turns the semicolon-separated text of a simulated unit into a SimSpec. Items that name a channel
 * or all channels are set aside, while the others go straight to apply_option, which writes
 * pacing, limits and faults into a local SimSpec. The signals are parsed only after the whole text
 * has been read, because they take their default noise seed from that SimSpec. The first bad item
 * ends the parse with a message in `error`, and the caller's spec is replaced only when everything
 * succeeded.
 */
#include "measure/acquisition/simulator/sim_spec.h"

#include "measure/acquisition/simulator/sim_text.h"

namespace {

// Returns false so that a parser can set its message and leave in a single return statement.
bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Zero is refused because calls and channels are numbered from 1. The list is emptied first, so a
// repeated option replaces the earlier list; after a failure it may hold the pieces before the bad
// one.
bool parse_count_list(std::string_view value, std::vector<uint64_t>& list) {
    list.clear();
    for (std::string_view piece : sim_split_top_level(value, ',')) {
        uint64_t number = 0;
        if (!sim_parse_unsigned(piece, number) || number == 0) return false;
        list.push_back(number);
    }
    return !list.empty();
}

// "name" or "name=value" of a fault that fails a call with a status.
bool parse_fault_status(std::string_view value, bool has_value, int32_t fallback, int32_t& status) {
    // A bare name keeps the fallback: open_fail alone gives 3, open_fail=5 gives 5. An explicit 0
    // is refused because a stored 0 means that the call succeeds.
    status = fallback;
    if (!has_value) return true;
    return sim_parse_int32(value, status) && status != 0;
}

// Applies one option (everything but the channel signals).
bool apply_option(std::string_view name, std::string_view value, bool has_value, SimSpec& spec, std::string& error) {
    SimFaults& faults = spec.faults;
    auto bad = [&](const char* what) { return fail(error, std::string(name) + ": " + what); };
    uint64_t number = 0;
    if (name == "fast" || name == "real") {
        // The pacing is written before the value check. That is harmless for fast=1, because the
        // caller then drops the whole SimSpec.
        spec.pacing = name == "fast" ? SimSpec::fast : SimSpec::real_time;
        return has_value ? bad("takes no value") : true;
    }
    if (name == "pace") {
        if (value == "fast")
            spec.pacing = SimSpec::fast;
        else if (value == "real")
            spec.pacing = SimSpec::real_time;
        else
            return bad("must be real or fast");
        return true;
    }
    if (name == "samples") {
        // samples=0 is a valid limit, so a separate flag, not the number, tells whether a limit
        // was given.
        if (!sim_parse_unsigned(value, spec.sample_limit)) return bad("must be a whole number");
        spec.has_sample_limit = true;
        return true;
    }
    if (name == "seed") return sim_parse_unsigned(value, spec.seed) ? true : bad("must be a whole number");
    if (name == "open_fail")
        return parse_fault_status(value, has_value, sim_status_not_found, faults.open_status) ? true
                                                                                              : bad("bad status");
    if (name == "close_fail")
        return parse_fault_status(value, has_value, sim_status_fault, faults.close_status) ? true : bad("bad status");
    if (name == "interval_fail")
        return parse_fault_status(value, has_value, sim_status_fault, faults.interval_status) ? true
                                                                                              : bad("bad status");
    if (name == "run_fail")
        return parse_fault_status(value, has_value, sim_status_fault, faults.run_status) ? true : bad("bad status");
    if (name == "stop_fail")
        return parse_fault_status(value, has_value, sim_status_fault, faults.stop_status) ? true : bad("bad status");
    if (name == "never_ready") {
        faults.never_ready = true;
        return has_value ? bad("takes no value") : true;
    }
    if (name == "ready_after") {
        if (!sim_parse_unsigned(value, faults.ready_after_ms)) return bad("must be a whole number of milliseconds");
        return true;
    }
    if (name == "fetch_fail_at")
        return parse_count_list(value, faults.fetch_fail_at) ? true : bad("must list call numbers from 1");
    if (name == "fetch_fail_every") {
        if (!sim_parse_unsigned(value, faults.fetch_fail_every) || faults.fetch_fail_every == 0)
            return bad("must be a positive whole number");
        return true;
    }
    // Passing true for has_value rules out the fallback, so this option needs an explicit non-zero
    // status.
    if (name == "fetch_fail_status")
        return parse_fault_status(value, true, 0, faults.fetch_fail_status) ? true : bad("bad status");
    if (name == "overflow_at")
        return parse_count_list(value, faults.overflow_at) ? true : bad("must list call numbers from 1");
    if (name == "overflow_mask") {
        // A mask of 0 cannot be requested, since a stored 0 selects the bits of all stream
        // channels. The upper bound keeps the cast from dropping bits.
        if (!sim_parse_unsigned(value, number) || number == 0 || number > 0xFFFF)
            return bad("must be a 16-bit mask, not 0");
        faults.overflow_mask = static_cast<uint16_t>(number);
        return true;
    }
    if (name == "single_overflow") {
        if (!has_value) {
            // For ten channels this is (1 << 10) - 1 = 1023, bits 0 to 9 set.
            faults.single_overflow_channels = (1u << sim_channel_count) - 1;
            return true;
        }
        std::vector<uint64_t> channels;
        if (!parse_count_list(value, channels)) return bad("must list channels 1 to 10");
        for (uint64_t channel : channels) {
            // Checked before the shift, which therefore moves by 9 at most. The list 1,3 sets bits
            // 0 and 2, giving 5; bits are added, so repeating the option extends the set.
            if (channel > sim_channel_count) return bad("must list channels 1 to 10");
            faults.single_overflow_channels |= 1u << (channel - 1);
        }
        return true;
    }
    if (name == "unplug_after") {
        if (!sim_parse_unsigned(value, faults.unplug_after)) return bad("must be a whole number");
        faults.unplug = true;
        return true;
    }
    if (name == "replug_after") {
        if (!sim_parse_unsigned(value, faults.replug_after_ms)) return bad("must be a whole number of milliseconds");
        faults.replug = true;
        return true;
    }
    if (name == "unplug_status")
        return parse_fault_status(value, true, 0, faults.unplug_status) ? true : bad("bad status");
    if (name == "grant_us") {
        // A stored 0 means that the requested duration is granted unchanged, so it is not accepted
        // here.
        if (!sim_parse_unsigned(value, number) || number == 0 || number > 0xFFFFFFFFull)
            return bad("must be a positive 32-bit number of microseconds");
        faults.grant_us = static_cast<uint32_t>(number);
        return true;
    }
    return fail(error, "unknown item '" + std::string(name) + "'");
}

// "ch3" -> 3, "all" -> 0, anything else -> -1.
int channel_of(std::string_view name) {
    if (name == "all") return 0;
    if (name.size() < 3 || name.substr(0, 2) != "ch") return -1;
    int32_t channel = 0;
    // A number out of range is treated like any foreign name: ch11 gives -1, goes to apply_option
    // and is reported as an unknown item.
    if (!sim_parse_int32(name.substr(2), channel) || channel < 1 || channel > sim_channel_count) return -1;
    return channel;
}

} // namespace

bool parse_sim_spec(const std::string& text, SimSpec& spec, std::string& error) {
    SimSpec parsed;
    parsed.text = text;
    for (int channel = 1; channel <= sim_channel_count; ++channel)
        parsed.channels[channel - 1] = quiet_signal(channel);

    struct Item {
        std::string_view name, value;
        bool has_value;
    };
    std::vector<Item> signals;
    for (std::string_view piece : sim_split_top_level(text, ';')) {
        // Skipping empty pieces allows a trailing semicolon, and lets an empty text leave all the
        // defaults in place.
        if (piece.empty()) continue;
        // Only the first '=' separates name and value; later ones stay in the value. Without one,
        // substr takes the whole piece as the name.
        std::size_t equals = piece.find('=');
        Item item{sim_trim(piece.substr(0, equals)), {}, equals != std::string_view::npos};
        if (item.has_value) item.value = sim_trim(piece.substr(equals + 1));
        if (item.name.empty()) return fail(error, "item '" + std::string(piece) + "' has no name");
        if (channel_of(item.name) >= 0) {
            if (!item.has_value || item.value.empty()) return fail(error, std::string(item.name) + " needs a signal");
            signals.push_back(item); // after the options, so seed= counts wherever it stands
        } else if (!apply_option(item.name, item.value, item.has_value, parsed, error)) {
            return false;
        }
    }
    // Signals are applied in the order written, so the later one wins: all=A;ch3=B leaves B on
    // channel 3, while ch3=B;all=A puts A on every channel.
    for (const Item& item : signals) {
        SimChannelSignal signal;
        if (!parse_channel_signal(item.value, parsed.seed, signal, error)) {
            error = std::string(item.name) + ": " + error;
            return false;
        }
        int channel = channel_of(item.name);
        for (int c = 1; c <= sim_channel_count; ++c)
            if (channel == 0 || channel == c) parsed.channels[c - 1] = signal;
    }
    spec = std::move(parsed);
    return true;
}
