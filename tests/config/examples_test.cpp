// Every configuration file shipped in examples/ loads cleanly.

#include "measure/config/configuration.h"
#include "measure/config/configuration_warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef MEASURE_EXAMPLES_DIR
#error "MEASURE_EXAMPLES_DIR must name the examples folder"
#endif

TEST(Examples, EveryFileLoadsWithoutError) {
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(MEASURE_EXAMPLES_DIR)) {
        if (!item.is_regular_file() || item.path().extension() != ".cfg") continue;
        ++files;
        // A fresh object per file keeps the channels of one example from hiding that another has
        // none.
        Configuration config;
        std::string error_text;
        // The checks do not stop the loop, so one run reports the problems of every example.
        EXPECT_EQ(config.load_configuration(item.path().string(), error_text), 0) << error_text;
        EXPECT_FALSE(config.channels.empty()) << item.path() << " configures no channel";
        EXPECT_FALSE(config.prints.empty()) << item.path() << " configures no output";
        for (const ConfigWarning& warning : configuration_warnings(config, item.path().string())) {
            ADD_FAILURE() << config_warning_line(item.path().string(), warning);
        }
    }
    // An empty folder would otherwise pass, because the loop would have nothing to check.
    EXPECT_GE(files, 3) << "examples are missing from " << MEASURE_EXAMPLES_DIR;
}
