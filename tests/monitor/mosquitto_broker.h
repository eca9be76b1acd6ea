#pragma once
// A real mosquitto broker for a test: its own folder, a configuration that
// listens on 127.0.0.1 only, persistence (so that a restart keeps the
// subscriber's queued messages) and no limit on queued messages.

#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <cstdint>
#include <memory>
#include <string>

class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    // Starts it and waits until it accepts connections; false if it did not.
    bool start();
    // SIGTERM and wait: the broker saves its state and ends. Safe to call twice.
    void stop();
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& folder() const { return folder_.path(); }
    // mosquitto_sub's arguments for this broker.
    std::string sub_command() const;

private:
    TempFolder folder_{"mosquitto-test"};
    uint16_t port_ = 0;
    std::unique_ptr<RunningProgram> broker_;
};
