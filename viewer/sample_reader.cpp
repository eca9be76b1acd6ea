/*
 * Reads a range of samples again by starting at a checkpoint and walking the lines through the
 * following parts until the range ends or the visitor stops it.
 */
#include "viewer/sample_reader.h"

#include "viewer/chunked_lines.h"

namespace viewer {

void read_samples(const Recording& recording, const RecordingIndex& index, uint64_t first, uint64_t last,
                  const SampleVisitor& visit) {
    last = std::min(last, index.sample_count());
    if (first >= last) return;
    // One bucket earlier, so that the previous values are right at `first`.
    const uint64_t wanted_bucket = first >> Pyramid::base_shift;
    const uint64_t start_bucket = wanted_bucket > 0 ? wanted_bucket - 1 : 0;
    std::optional<Checkpoint> start = index.checkpoint(start_bucket);
    if (!start) return;
    uint64_t sample = start_bucket << Pyramid::base_shift;
    LineWalker walker(recording.channel_count());
    const std::size_t chunk = 1 << 16;
    for (uint32_t p = start->part; p < recording.parts().size(); ++p) {
        const RecordingPart& part = recording.parts()[p];
        const uint64_t from = p == start->part ? start->offset : 0;
        walker.begin_part(p, p == start->part ? start->line_before : 0);
        ChunkedLines lines(part, from, part.size, chunk);
        std::string_view text;
        uint64_t offset = 0;
        ExaminedLine line;
        while (lines.next(text, offset)) {
            if (!walker.take(text, line)) continue;
            // Lines before `first` only feed the walker. `sample` rises after the visit, so a
            // header line carries the next sample's index.
            if (sample >= first && !visit(sample, line)) return;
            if (line.is_sample && ++sample >= last) return;
        }
    }
}

} // namespace viewer
