#include "mosquitto_broker.h"

#include "loopback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start() {
    stop();
    pid_ = fork();
    if (pid_ == 0) {
        const std::string config = folder_.file("mosquitto.conf");
        // Its own complaints (running as root, say) go to a file, not the test's output.
        const int output = open(folder_.file("output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) return false;
    for (int i = 0; i < 200; ++i) {
        const int socket_fd = connect_loopback(port_);
        if (socket_fd >= 0) {
            close(socket_fd);
            return true;
        }
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void MosquittoBroker::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string MosquittoBroker::sub_command() const { return std::string("mosquitto_sub -h 127.0.0.1 -p ") + std::to_string(port_); }
