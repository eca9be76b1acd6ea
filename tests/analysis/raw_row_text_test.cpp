// The raw data rows' sample texts come from a table of every 16-bit sample:
// all 65536 of them, ten to a row (one at a time or a row at once), must reach the file exactly as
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
        for (bool whole_row = false; v <= INT16_MAX; whole_row = !whole_row) {
            raw.begin_raw_row();
            if (!expected.empty()) expected += "\r\n";
            int16_t row[10];
            int n = 0;
            for (; n < 10 && v <= INT16_MAX; ++n, ++v) {
                row[n] = static_cast<int16_t>(v);
                if (!whole_row) raw.add_raw_sample(row[n]); // one at a time, or the row at once
                expected.append(text, static_cast<std::size_t>(format_number(text, sizeof text, v, 0)));
                expected += '\t';
            }
            if (whole_row) raw.add_raw_samples(row, n);
            raw.write_raw_row();
        }
        raw.close_raw_data_file();
    }
    std::ifstream in(name, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected);
    EXPECT_NE(run_state.get_run_state(), run_stopped); // no write error
    fs::remove_all(folder);
}

} // namespace
