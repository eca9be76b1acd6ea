#pragma once
// Runs the real measure binary in a fresh temporary folder (tests/support)
// and keeps what it printed; reads the files it wrote; computes the simulated unit's samples.

#include "measure/acquisition/simulator/sim_signal.h"
#include "tests/support/folder_test.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using MeasureRun = ProgramRun;

class MeasureE2E : public FolderTest {
protected:
    MeasureE2E() : FolderTest("measure_e2e") {}

    std::string write_config(const std::string& text) const {
        std::string name = path("test.cfg");
        std::ofstream(name) << text;
        return name;
    }

    // measure with `arguments`, started in the test's folder.
    MeasureRun run(const std::vector<std::string>& arguments) const {
        return run_program(MEASURE_BINARY, arguments, folder.string());
    }

    // Lines of a file written with "\r\n", the last one possibly unterminated.
    static std::vector<std::string> crlf_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Samples 0..count-1 of channel `channel` with the given signal text.
    static std::vector<int16_t> samples(const std::string& signal_text, int channel, std::size_t count,
                                        double interval_s = 1e-4) {
        SimChannelSignal signal;
        std::string error;
        EXPECT_TRUE(parse_channel_signal(signal_text, 1, signal, error)) << error;
        SimChannelGenerator generator(signal, channel, interval_s);
        std::vector<int16_t> values(count);
        for (std::size_t k = 0; k < count; ++k)
            values[k] = generator.value(k);
        return values;
    }
};
