#include "viewer/preview.h"

#include "viewer/line_rules.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace viewer {

Preview make_preview(const Recording& recording, int probes, std::size_t probe_bytes) {
    Preview preview;
    const uint64_t total = recording.total_bytes();
    const int n = recording.channel_count();
    if (total == 0 || n == 0) return preview;
    struct Raw {
        uint64_t at = 0;
        std::vector<ChannelStats> stats;
        uint64_t bytes = 0;   // of the whole lines read
        uint64_t samples = 0; // 0: the probe is left out
    };
    std::vector<Raw> raw(static_cast<std::size_t>(std::max(probes, 0)));
    // Where each probe reads: its part and the offset within it.
    std::vector<std::pair<std::size_t, uint64_t>> places(raw.size());
    std::size_t part = 0;
    uint64_t part_begin = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const uint64_t at = total * static_cast<uint64_t>(i) / static_cast<uint64_t>(probes);
        while (part + 1 < recording.parts().size() && at >= part_begin + recording.parts()[part].size) {
            part_begin += recording.parts()[part].size;
            ++part;
        }
        raw[i].at = at;
        places[i] = {part, at - part_begin};
    }
    // A probe in a compressed part decompresses its frame: the probes are
    // read on several threads, each with a buffer of its own and a run of
    // neighbouring probes (which share frames; threads that took turns
    // would all decompress the same frame at once).
    auto read_probe = [&](std::size_t i, std::vector<char>& buffer, std::vector<double>& values) {
        const RecordingPart& file = recording.parts()[places[i].first];
        const uint64_t offset = places[i].second;
        std::size_t got = 0;
        try {
            got = read_part_at(file, buffer.data(), probe_bytes, offset);
        } catch (const std::system_error&) {
            return; // a probe that cannot be read is left out
        }
        if (got == 0) return;
        std::string_view text(buffer.data(), static_cast<std::size_t>(got));
        // Whole lines only: from after the first line feed (unless at the
        // start of a file) to the last one.
        std::size_t begin = 0;
        if (offset > 0) {
            begin = text.find('\n');
            if (begin == std::string_view::npos) return;
            ++begin;
        }
        const std::size_t end = text.rfind('\n');
        if (end == std::string_view::npos || end < begin) return;
        Raw& probe = raw[i];
        probe.stats.assign(static_cast<std::size_t>(n), ChannelStats{});
        uint64_t samples = 0;
        for (std::size_t p = begin; p < end;) {
            std::size_t stop = text.find('\n', p);
            std::string_view line = text.substr(p, stop - p);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (begins_with_number(line)) {
                read_columns(line, n, values.data());
                for (int c = 0; c < n; ++c)
                    probe.stats[c].add_value(values[c]);
                ++samples;
            }
            p = stop + 1;
        }
        if (samples == 0) return;
        probe.at += begin;
        probe.bytes = end + 1 - begin;
        probe.samples = samples;
    };
    const auto threads = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), raw.size());
    auto worker = [&](std::size_t t) {
        std::vector<char> buffer(probe_bytes);
        std::vector<double> values(static_cast<std::size_t>(n));
        for (std::size_t i = raw.size() * t / threads; i < raw.size() * (t + 1) / threads; ++i)
            read_probe(i, buffer, values);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(worker, t);
    if (threads > 0) worker(0);
    for (std::thread& thread : pool)
        thread.join();
    uint64_t bytes_seen = 0;
    uint64_t samples_seen = 0;
    for (const Raw& probe : raw) {
        bytes_seen += probe.bytes;
        samples_seen += probe.samples;
    }
    if (samples_seen == 0) return preview;
    const double bytes_per_sample = static_cast<double>(bytes_seen) / static_cast<double>(samples_seen);
    preview.estimated_samples = static_cast<double>(total) / bytes_per_sample;
    for (Raw& probe : raw) {
        if (probe.samples == 0) continue;
        preview.probes.push_back({static_cast<double>(probe.at) / bytes_per_sample, std::move(probe.stats)});
    }
    return preview;
}

} // namespace viewer
