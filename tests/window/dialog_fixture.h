#pragma once
// A MeasureDlg on a RecordingWindow with the simulated unit, in a fresh
// temporary folder, plus the waits a window thread would do.

#include "tests/support/pump_until.h"
#include "tests/support/temp_folder.h"
#include "tests/window/recording_window.h"

#include "measure/acquisition/driver_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

class DialogFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (dialog) {
            dialog->shutdown();
            dialog.reset();
        }
        temp_.reset();
    }

    // Opens the window on the simulated unit; `config_text` (if any) becomes
    // the configuration file.
    void open(const std::string& sim_spec, const std::string& config_text = "") {
        temp_ = std::make_unique<TempFolder>("measure_dlg");
        folder = temp_->path();
        DriverLoadResult loaded = load_driver("sim", sim_spec);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        dialog = std::make_unique<MeasureDlg>(window, loaded.driver, 1.0);
        window.attach(dialog.get());
        std::string config_file;
        if (!config_text.empty()) {
            config_file = path("test.cfg");
            std::ofstream(config_file) << config_text;
        }
        dialog->on_open(config_file);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    void tick(int channel, bool on = true) { window.set_check(control_id::sensor_check + channel, on); }

    // Stops (if running) and waits for both threads.
    void finish() {
        if (dialog->get_run_state() != run_stopped) {
            dialog->stop_measuring();
        }
        dialog->shutdown();
        window.process_events(0);
    }

    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<TempFolder> temp_; // made by open()
    std::filesystem::path folder;
    RecordingWindow window;
    std::unique_ptr<MeasureDlg> dialog;
};
