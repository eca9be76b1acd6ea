// The viewer's markers against the real kolvex on the same files: every
// jump report line (line, channel, difference) and the over- and underflow
// counts of each channel.
#include "viewer/markers.h"
#include "tests/kolvex/kolvex_run.h"
#include "tests/viewer/raw_text.h"
#include "viewer/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>

namespace viewer {
namespace {

using JumpReport = std::tuple<int64_t, int, std::string>; // line, channel, difference as "%g"

std::string g_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct KolvexResult {
    std::set<JumpReport> jumps;
    std::vector<int64_t> overflows;
    std::vector<int64_t> underflows;
    std::string output;
};

std::vector<int64_t> counts_after(const std::string& output, const std::string& label, int channels) {
    std::vector<int64_t> counts;
    if (channels <= 0) return counts;
    std::size_t at = output.find(label);
    if (at == std::string::npos) return counts;
    std::istringstream in(output.substr(at + label.size()));
    for (int c = 0; c < channels; ++c) {
        int64_t n = 0;
        in >> n;
        counts.push_back(n);
    }
    return counts;
}

// `columns`: the columns the checker examines (one per threshold).
KolvexResult run_checker(const TempFolder& dir, const std::string& name, const std::string& thresholds, int columns) {
    const RunResult run = run_kolvex(dir.path(), {name, "j", thresholds, "x", "0_2000000000"});
    KolvexResult result;
    result.output = run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("line\t", 0) != 0) continue;
        std::istringstream fields(line);
        std::string word, difference;
        int64_t number = 0;
        int channel = 0;
        fields >> word >> number >> word >> channel >> word >> word >> difference;
        result.jumps.insert({number, channel, difference});
    }
    result.overflows = counts_after(run.output, "overflows  for each channel:\t", columns);
    result.underflows = counts_after(run.output, "underflows for each channel:\t", columns);
    return result;
}

// Whether this kolvex examines a line that begins with a minus sign and a
// digit (the mended rule); an older one reports its first character and skips it.
bool checker_examines_negative_rows() {
    TempFolder dir;
    dir.write("probe.txt", "5\t\n-5\t\n");
    return run_kolvex(dir.path(), {"probe.txt", "j", "1", "x", "0_100"}).output.find("has code 45") ==
           std::string::npos;
}

void expect_same_as_checker(const std::vector<std::string>& files, const TempFolder& dir,
                            const std::string& thresholds_text) {
    Recording recording;
    std::string error;
    std::vector<std::string> paths;
    for (const std::string& name : files)
        paths.push_back(dir.file(name));
    ASSERT_TRUE(recording.open(paths, error)) << error;
    IndexBuilder builder(recording);
    builder.run();
    const int n = recording.channel_count();
    const std::vector<Marker> markers = find_markers(recording, *builder.index(), parse_thresholds(thresholds_text), 0,
                                                     builder.index()->sample_count(), 1000000);
    // The checker runs on each part; so do the viewer's rules.
    for (uint32_t part = 0; part < files.size(); ++part) {
        const int columns = std::min<int>(static_cast<int>(parse_thresholds(thresholds_text).values.size()), n);
        const KolvexResult expected = run_checker(dir, files[part], thresholds_text, columns);
        std::set<JumpReport> jumps;
        std::vector<int64_t> overflows(n, 0), underflows(n, 0);
        for (const Marker& marker : markers) {
            if (marker.part != part) continue;
            if (marker.kind == MarkerKind::jump) jumps.insert({marker.line, marker.channel, g_text(marker.difference)});
            if (marker.kind == MarkerKind::overflow) ++overflows[marker.channel];
            if (marker.kind == MarkerKind::underflow) ++underflows[marker.channel];
        }
        EXPECT_GT(expected.jumps.size(), 0u) << files[part];
        EXPECT_EQ(jumps, expected.jumps) << files[part];
        // The checker counts over- and underflows in the columns it has a
        // threshold for; the viewer marks them in every channel.
        const std::size_t counted = parse_thresholds(thresholds_text).values.size();
        overflows.resize(std::min<std::size_t>(counted, n));
        underflows.resize(overflows.size());
        EXPECT_EQ(overflows, expected.overflows) << files[part];
        EXPECT_EQ(underflows, expected.underflows) << files[part];
    }
}

TEST(MarkersAgainstKolvex, RawDataFileWithSeveralStreams) {
    TempFolder dir;
    auto blocks = random_blocks(11, 30, 250, 3, false);
    const auto second_stream = random_blocks(12, 10, 250, 3, false);
    blocks.insert(blocks.end(), second_stream.begin(), second_stream.end());
    dir.write("rd.txt", raw_text(blocks));
    expect_same_as_checker({"rd.txt"}, dir, "200_50_2999.5");
}

// Each part of a rotation is checked on its own; a new part begins with an
// empty line, so its first row is compared with 0.
TEST(MarkersAgainstKolvex, RotatedPartsEachAsTheCheckerSeesThem) {
    TempFolder dir;
    dir.write("rd_20240101_120000.txt", raw_text(random_blocks(21, 9, 300, 2, false)));
    dir.write("rd.txt", "\r\n" + raw_text(random_blocks(22, 7, 300, 2, false, 10, 0.9)));
    expect_same_as_checker({"rd_20240101_120000.txt", "rd.txt"}, dir, "100_3000");
}

TEST(MarkersAgainstKolvex, FileOfNumbersWithHeaderLine) {
    TempFolder dir;
    std::string text = "first\tsecond\n";
    for (const TestBlock& block : random_blocks(31, 4, 500, 2, false)) {
        for (const auto& row : block.rows)
            text += std::to_string(row[0]) + "\t" + std::to_string(row[1]) + "\n";
    }
    dir.write("plain.tsv", text);
    expect_same_as_checker({"plain.tsv"}, dir, "150");
}

// Rows whose first sample is negative are data: compared only where the
// checker has the same rule.
TEST(MarkersAgainstKolvex, RowsBeginningWithANegativeSample) {
    TempFolder dir;
    dir.write("rd.txt", raw_text(random_blocks(41, 12, 250, 2, true)));
    if (!checker_examines_negative_rows()) {
        GTEST_SKIP() << "this kolvex still skips lines beginning with '-'";
    }
    expect_same_as_checker({"rd.txt"}, dir, "200_50");
}

TEST(Markers, NegativeRowsAreExaminedAndLineOneIsNeverAJump) {
    TempFolder dir;
    dir.write("neg.txt", "-32767\t\n-5\t\n\n-700\t\n32767\t\n");
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.open({dir.file("neg.txt")}, error)) << error;
    IndexBuilder builder(recording);
    builder.run();
    const std::vector<Marker> markers = find_markers(recording, *builder.index(), parse_thresholds("100"), 0, 10, 100);
    ASSERT_EQ(markers.size(), 5u);
    EXPECT_EQ(markers[0].kind, MarkerKind::underflow); // line 1: counted, never a jump
    EXPECT_EQ(markers[1].kind, MarkerKind::jump);      // line 2: -5 after -32767
    EXPECT_EQ(markers[1].difference, 32762.0);
    EXPECT_EQ(markers[2].line, 4); // after the empty line 3
    EXPECT_EQ(markers[2].difference, -695.0);
    EXPECT_EQ(markers[3].kind, MarkerKind::jump);
    EXPECT_EQ(markers[4].kind, MarkerKind::overflow);
    EXPECT_EQ(markers[4].sample, 3u);
}

TEST(Markers, ThresholdsAsTyped) {
    EXPECT_EQ(parse_thresholds("200_50").values, (std::vector<double>{200, 50}));
    EXPECT_EQ(parse_thresholds(" 5__7 ; 1e3,abc").values, (std::vector<double>{5, 7, 1000, 0}));
    EXPECT_TRUE(parse_thresholds("_").values.empty());
}

} // namespace
} // namespace viewer
