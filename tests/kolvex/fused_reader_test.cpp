// The fused reader against the general one: the same settings and input,
// read once through check_next_line line by line and once split in one pass
// over the read buffer, must print the same bytes. Inputs mix the lines that
// take the fused reader's other paths (long lines, fields that are no plain
// integers, empty fields, missing columns, carriage returns, a last line
// without a line feed), and small read blocks put lines across block ends.

#include "kolvex/check_settings.h"
#include "kolvex/console_output.h"
#include "kolvex/line_checker.h"
#include "kolvex/line_reader.h"
#include "kolvex/run_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <string>

namespace {

int memory_file(const std::string& bytes) {
    int fd = ::memfd_create("fused_reader_test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string read_all(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Everything the run prints to the console.
std::string console_of(const CheckSettings& settings, const std::string& input, std::size_t block, bool fused) {
    int in = memory_file(input);
    int out = ::memfd_create("fused_reader_out", MFD_CLOEXEC);
    {
        ConsoleOutput console(out, 256);
        LineReader reader(block);
        reader.attach(in, "input");
        CheckOutputs outputs;
        outputs.console = &console;
        LineChecker checker(settings, outputs);
        EXPECT_TRUE(checker.reads_columns_only());
        check_lines(reader, input.size(), checker, nullptr, settings.threshold_count, console, fused);
    }
    std::string text = read_all(out);
    ::close(in);
    ::close(out);
    return text;
}

CheckSettings settings_for(const std::string& actions, int columns, double threshold) {
    CheckSettings settings;
    settings.actions = actions;
    settings.threshold_count = columns;
    for (int i = 0; i < columns; ++i)
        settings.jump_thresholds[i] = threshold;
    settings.min_line = 1;
    settings.max_line = 1000000000;
    return settings;
}

const std::string tricky_lines =
    "5\t-20000\t7\t\r\n"
    "-3\t7\t-1234567\t\r\n"                // a data line with a minus sign; seven digits
    "-x\t1\n- 5\n\n\r\n \t4\n\t4\n\xe9x\n" // lines that are not examined
    "12345678\t-12345678\t1.5\t1e3\r\n"    // no plain integers
    "a\t\t\tb\t-0\t\r\n"                   // empty fields, a negative zero
    "32767\t-32767\t32767.5\t\r\n"         // over- and underflows
    "9\t8\r\n"                             // a missing column, no tab at the end
    "1\t2\t3\t4\t0.000000 \t0.100213 \t1 \t1 \t3 \t last line of block, long\r\n"
    "-7\t\r\t-\t+5\t 6\t\r\n" // a carriage return inside, signs without digits
    "100\t200\t300\t400\t500\t600\t700\t800\t900\t1000\t1100\t1200\r\n"
    "1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t12\t\n"  // line feed at byte 63
    "1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t1000\t123\t\n" // and at byte 64
    "1\r\r\n"  // a carriage return before the line end's
    "-99\t99"; // the last line without a line feed

TEST(FusedReader, PrintsWhatTheGeneralReaderPrints) {
    const CheckSettings cases[] = {
        settings_for("jJ", 4, 100), settings_for("j", 3, 0.5), settings_for("j", 12, -1),
        settings_for("j", 0, 1),    settings_for("x", 4, 100), // no action: lines counted and tested, nothing examined
    };
    for (const CheckSettings& settings : cases) {
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{33}, std::size_t{1} << 20}) {
            EXPECT_EQ(console_of(settings, tricky_lines, block, true), console_of(settings, tricky_lines, block, false))
                << settings.actions << " " << settings.threshold_count << " columns, block " << block;
        }
    }
}

TEST(FusedReader, RangeFrequencyAndProgressAsTheGeneralReader) {
    // 250000 rows of a square wave: progress lines, crossings, a line range
    // that starts late and ends inside the file.
    std::string input;
    for (int row = 0; row < 250000; ++row) {
        input += std::to_string(((row / 50) % 2 == 0 ? 1 : -1) * (300 + row % 7)) + "\t" + std::to_string(row % 1000) +
                 "\t\r\n";
    }
    CheckSettings settings = settings_for("jf", 2, 500);
    settings.min_line = 17;
    settings.max_line = 200001;
    settings.frequency_channel = 0;
    settings.num_of_values = 4;
    settings.interval = 100;
    settings.min_frequency = 90;
    settings.max_frequency = 110;
    std::string fused = console_of(settings, input, 1 << 16, true);
    EXPECT_EQ(fused, console_of(settings, input, 1 << 16, false));
    EXPECT_NE(fused.find("\r200000 lines, "), std::string::npos);
    EXPECT_NE(fused.find("number of lines:\t   200001\t"), std::string::npos);
}

} // namespace
