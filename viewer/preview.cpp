#include "viewer/preview.h"

#include "viewer/line_rules.h"

#include <unistd.h>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace viewer {

Preview make_preview(const Recording& recording, int probes, std::size_t probe_bytes) {
    Preview preview;
    const uint64_t total = recording.total_bytes();
    const int n = recording.channel_count();
    if (total == 0 || n == 0) return preview;
    std::vector<char> buffer(probe_bytes);
    std::vector<double> values(n);
    struct Raw {
        uint64_t at;
        std::vector<ChannelStats> stats;
    };
    std::vector<Raw> raw;
    uint64_t bytes_seen = 0;
    uint64_t samples_seen = 0;
    std::size_t part = 0;
    uint64_t part_begin = 0;
    for (int i = 0; i < probes; ++i) {
        const uint64_t at = total * static_cast<uint64_t>(i) / static_cast<uint64_t>(probes);
        while (part + 1 < recording.parts().size() && at >= part_begin + recording.parts()[part].size) {
            part_begin += recording.parts()[part].size;
            ++part;
        }
        const RecordingPart& file = recording.parts()[part];
        const uint64_t offset = at - part_begin;
        std::size_t got = 0;
        try {
            got = read_part_at(file, buffer.data(), probe_bytes, offset);
        } catch (const std::system_error&) {
            continue; // a probe that cannot be read is left out
        }
        if (got == 0) continue;
        std::string_view text(buffer.data(), static_cast<std::size_t>(got));
        // Whole lines only: from after the first line feed (unless at the
        // start of a file) to the last one.
        std::size_t begin = 0;
        if (offset > 0) {
            begin = text.find('\n');
            if (begin == std::string_view::npos) continue;
            ++begin;
        }
        const std::size_t end = text.rfind('\n');
        if (end == std::string_view::npos || end < begin) continue;
        Raw probe{at + begin, std::vector<ChannelStats>(n)};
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
        if (samples == 0) continue;
        bytes_seen += end + 1 - begin;
        samples_seen += samples;
        raw.push_back(std::move(probe));
    }
    if (samples_seen == 0) return preview;
    const double bytes_per_sample = static_cast<double>(bytes_seen) / static_cast<double>(samples_seen);
    preview.estimated_samples = static_cast<double>(total) / bytes_per_sample;
    for (Raw& probe : raw) {
        preview.probes.push_back({static_cast<double>(probe.at) / bytes_per_sample, std::move(probe.stats)});
    }
    return preview;
}

} // namespace viewer
