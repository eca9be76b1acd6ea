// The raw data rows' sample texts come from a table of every 16-bit sample:
// all 65536 of them, ten to a row, must reach the file exactly as
// format_number writes them with 0 decimals, each with its tab, the rows
// joined by "\r\n".
#include "measure/analysis/raw_data_file.h"
#include "tests/support/temp_folder.h"

#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(RawRowText, EverySampleReachesTheFileAsFormatNumberWritesIt) {
    const TempFolder temp("measure_raw_row_text");
    const fs::path folder = temp.path();
    const std::string name = (folder / "raw.txt").string();
    MessageLog log;
    RunState run_state;
    std::string expected;
    {
        RawDataFile raw(log, run_state);
        ASSERT_TRUE(raw.open_raw_data_file(name, 2e9));
        char text[32];
        int32_t v = INT16_MIN;
        while (v <= INT16_MAX) {
            raw.begin_raw_row();
            if (!expected.empty()) expected += "\r\n";
            for (int channel = 0; channel < 10 && v <= INT16_MAX; ++channel, ++v) {
                raw.add_raw_sample(static_cast<int16_t>(v));
                expected.append(text, static_cast<std::size_t>(format_number(text, sizeof text, v, 0)));
                expected += '\t';
            }
            raw.write_raw_row();
        }
        raw.close_raw_data_file();
    }
    std::ifstream in(name, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected);
    EXPECT_NE(run_state.get_run_state(), run_stopped);   // no write error
    fs::remove_all(folder);
}

} // namespace
