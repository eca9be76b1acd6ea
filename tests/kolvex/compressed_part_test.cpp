// Kolvex on a compressed part: every report (the files it writes and what
// it prints) is byte for byte that of the plain part, apart from the name
// the user typed.

#include "common/zstd_part.h"
#include "kolvex_run.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Records one raw data file with the measure program, stores it plain in one folder and compressed
// in another, and runs kolvex on both with the same actions. Console text is compared after the
// compressed name has been replaced by the plain one; output files must agree in name and content
// as they are. A second test feeds a damaged compressed file and expects a file exception.
std::string with_plain_name(std::string text, const std::string& compressed, const std::string& plain) {
    // Each search starts again at the front, so the loop ends only because the plain name does not
    // contain the compressed one; here every replacement just drops ".zst".
    for (std::size_t at; (at = text.find(compressed)) != std::string::npos;)
        text.replace(at, compressed.size(), plain);
    return text;
}

TEST(KolvexCompressedPart, ReportsAsThePlainPart) {
    TempFolder recording;
    const ProgramRun measure =
        run_program(MEASURE_BINARY,
                    {"--headless", "--driver", "sim", "--sim",
                     "fast; samples=250000; ch1=square(1000,50)+burst(500,1,-1); ch2=sine(3000,5)", "--channels", "1,2",
                     "--interval", "100", "--raw-data", "2", "--raw-data-file", "raw.txt", "--duration", "20"},
                    recording.path());
    ASSERT_EQ(measure.status, 0) << measure.out << measure.err;
    const std::string part = "raw_20270103_120000.txt";
    const std::string raw = recording.read("raw.txt");
    // 2u << 20 is 2097152 bytes; a shorter recording would not put frame borders into the
    // comparison.
    ASSERT_GT(raw.size(), 2u << 20) << "the part spans several frames";

    TempFolder plain_dir, compressed_dir;
    plain_dir.write(part, raw);
    compressed_dir.write(part, raw);
    CompressedPart made;
    std::string error;
    ASSERT_TRUE(compress_part(compressed_dir.file(part), 3, made, error)) << error;

    // Every output: jumps, extract, lines and frequencies, to files and screen.
    const std::vector<std::string> actions = {"jJeElLfF", "1000_1000", "last line", "1_2000000000_997_1", "1_20_0"};
    std::vector<std::string> plain_arguments = {part};
    std::vector<std::string> compressed_arguments = {part + ".zst"};
    plain_arguments.insert(plain_arguments.end(), actions.begin(), actions.end());
    compressed_arguments.insert(compressed_arguments.end(), actions.begin(), actions.end());
    // Separate folders let both runs use the same output names without appending to each other's
    // files.
    const RunResult from_plain = run_kolvex(plain_dir.path(), plain_arguments);
    const RunResult from_compressed = run_kolvex(compressed_dir.path(), compressed_arguments);
    ASSERT_EQ(from_plain.status, 0) << from_plain.output;
    EXPECT_EQ(from_compressed.status, 0);
    EXPECT_EQ(with_plain_name(from_compressed.output, part + ".zst", part), from_plain.output);

    std::vector<std::string> plain_outputs = plain_dir.names();
    std::vector<std::string> compressed_outputs = compressed_dir.names();
    std::erase(plain_outputs, part);
    // Only the compressed input is taken off the list, so the comparison below also fails if
    // compress_part leaves the plain copy behind.
    std::erase(compressed_outputs, part + ".zst");
    ASSERT_EQ(compressed_outputs, plain_outputs);
    // One file for each capital letter J, E, L and F. Without this count two runs that wrote
    // nothing would pass as equal.
    ASSERT_EQ(plain_outputs.size(), 4u);
    for (const std::string& name : plain_outputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(compressed_dir.read(name), plain_dir.read(name));
    }
}

TEST(KolvexCompressedPart, ADamagedPartIsAFileError) {
    TempFolder dir;
    dir.write("raw_20270103_120000.txt.zst", std::string("\x28\xb5\x2f\xfd") + std::string(40, '\x7f'));
    const RunResult kolvex = run_kolvex(dir.path(), {"raw_20270103_120000.txt.zst", "j", "1000"});
    // Only the kind of error is checked; the wording after it and the exit status are left open.
    EXPECT_NE(kolvex.output.find("File Exception"), std::string::npos) << kolvex.output;
}

} // namespace
