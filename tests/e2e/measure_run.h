#pragma once
// Runs the real measure binary in a fresh temporary folder and keeps what it
// printed; reads the files it wrote; computes the simulated unit's samples.

#include "measure/acquisition/simulator/sim_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct MeasureRun {
    int status = -1;
    std::string out;
    std::string err;
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
};

class MeasureE2E : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("measure_e2e_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::string write_config(const std::string& text) const {
        std::string name = path("test.cfg");
        std::ofstream(name) << text;
        return name;
    }

    // measure with `arguments`, started in the test's folder.
    MeasureRun run(const std::vector<std::string>& arguments) const {
        MeasureRun result;
        const std::string out_name = path("stdout.txt");
        const std::string err_name = path("stderr.txt");
        pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            if (!freopen(out_name.c_str(), "w", stdout) || !freopen(err_name.c_str(), "w", stderr)) _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(MEASURE_BINARY));
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(MEASURE_BINARY, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_file(out_name);
        result.err = read_file(err_name);
        return result;
    }

    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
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
        for (std::size_t k = 0; k < count; ++k) values[k] = generator.value(k);
        return values;
    }

    std::filesystem::path folder;
};
