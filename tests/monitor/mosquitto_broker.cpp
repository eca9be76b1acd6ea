#include "mosquitto_broker.h"

#include "loopback.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

MosquittoBroker::MosquittoBroker() {
    port_ = free_port();
    const std::string folder = folder_.path();
    std::ofstream config(folder_.file("mosquitto.conf"));
    config << "listener " << port_ << " 127.0.0.1\n"
           << "allow_anonymous true\n"
           << "persistence true\n"
           << "persistence_location " << folder << "/\n"
           << "autosave_interval 0\n"
           << "max_queued_messages 0\n"
           << "max_inflight_messages 0\n"
           << "log_dest file " << folder << "/mosquitto.log\n"
           << "log_type error\nlog_type warning\nlog_type notice\n";
    // Started as root, mosquitto would change to its own user, which may
    // not write the test's folder.
    if (geteuid() == 0) config << "user root\n";
}

MosquittoBroker::~MosquittoBroker() {
    stop();
}

bool MosquittoBroker::start() {
    stop();
    // Its own complaints (running as root, say) are kept by the run, not put in the test's output.
    broker_ = std::make_unique<RunningProgram>(
        "mosquitto", std::vector<std::string>{"-c", folder_.file("mosquitto.conf")}, folder_.path());
    for (int i = 0; i < 200; ++i) {
        const int socket_fd = connect_loopback(port_);
        if (socket_fd >= 0) {
            close(socket_fd);
            return true;
        }
        if (!broker_->running()) {
            broker_.reset();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void MosquittoBroker::stop() {
    if (!broker_) return;
    broker_->stop(SIGTERM);
    broker_.reset();
}

std::string MosquittoBroker::sub_command() const {
    return std::string("mosquitto_sub -h 127.0.0.1 -p ") + std::to_string(port_);
}
