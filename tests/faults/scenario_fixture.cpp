#include "tests/faults/scenario_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::size_t ProgramRun::times_printed(const std::string& text) const {
    std::size_t count = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++count;
    return count;
}

TinyDisk::TinyDisk(const std::filesystem::path& where, const std::string& size) : where_(where) {
    std::filesystem::create_directories(where_);
    if (geteuid() != 0) {
        why_not_ = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + size + ",mode=0777";
    if (mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TinyDisk::~TinyDisk() { unmount(); }

void TinyDisk::unmount() {
    if (!mounted_) return;
    if (umount2(where_.c_str(), 0) != 0) umount2(where_.c_str(), MNT_DETACH);
    mounted_ = false;
}

double TinyDisk::free_bytes() const {
    struct statvfs info {};
    if (statvfs(where_.c_str(), &info) != 0) return -1.0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

void FaultScenario::SetUp() {
    folder = std::filesystem::temp_directory_path() /
             ("measure_faults_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

void FaultScenario::TearDown() {
    // A tmpfs left mounted by a failed test must not keep the folder.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.is_directory(ignored)) umount2(entry.path().c_str(), MNT_DETACH);
    }
    std::filesystem::remove_all(folder, ignored);
}

std::string FaultScenario::write_file(const std::string& name, const std::string& text, bool executable) const {
    const std::string full = path(name);
    std::ofstream(full, std::ios::binary) << text;
    if (executable) chmod(full.c_str(), 0755);
    return full;
}

std::string FaultScenario::read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

ProgramRun run_program_in(const std::filesystem::path& folder, const char* binary,
                          const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, const std::optional<KillPlan>& kill) {
    ProgramRun result;
    const std::string tag = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string out_name = (folder / ("stdout_" + tag + ".txt")).string();
    const std::string err_name = (folder / ("stderr_" + tag + ".txt")).string();

    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        if (environment.count(name) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        execve(binary, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (kill) {
        const auto deadline = start + std::chrono::duration<double>(kill->after_s);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline || (kill->ready && kill->ready())) {
                ::kill(child, kill->signal_number);
                result.killed = true;
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        waitpid(child, &status, 0);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto slurp = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    result.out = slurp(out_name);
    result.err = slurp(err_name);
    std::filesystem::remove(out_name);
    std::filesystem::remove(err_name);
    return result;
}

}  // namespace

ProgramRun FaultScenario::run_measure(const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment,
                                      const std::optional<KillPlan>& kill) const {
    return run_program_in(folder, MEASURE_BINARY, arguments, environment, kill);
}

ProgramRun FaultScenario::run_kolvex(const std::vector<std::string>& arguments) const {
    return run_program_in(folder, KOLVEX_BINARY, arguments, {}, std::nullopt);
}

std::map<std::string, std::string> FaultScenario::inject(const std::string& op, const std::string& path_part,
                                                         long at, long times, int error_number,
                                                         const std::string& log) {
    std::map<std::string, std::string> environment = {
        {"LD_PRELOAD", FAULT_INJECT_LIBRARY},
        {"FAULT_INJECT_OP", op},
        {"FAULT_INJECT_PATH", path_part},
        {"FAULT_INJECT_AT", std::to_string(at)},
        {"FAULT_INJECT_TIMES", std::to_string(times)},
        {"FAULT_INJECT_ERRNO", std::to_string(error_number)},
    };
    if (!log.empty()) environment["FAULT_INJECT_LOG"] = log;
    // A sanitizer build wants its runtime first; the shim goes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return environment;
}

std::vector<std::string> FaultScenario::counter_stream(const std::string& sim_extra, const std::string& raw_file,
                                                       double duration_s, int interval_us) const {
    std::ostringstream duration;
    duration << duration_s;
    return {"--headless", "--driver", "sim", "--sim", sim_extra + "; " + counter_signals, "--channels", "1,2",
            "--interval", std::to_string(interval_us), "--raw-data", "2", "--raw-data-file", raw_file,
            "--duration", duration.str()};
}

RowSequenceOptions FaultScenario::counter_options(const std::string& sim_extra, int interval_us) {
    RowSequenceOptions options;
    options.sim_spec = sim_extra + "; " + counter_signals;
    options.channels = {1, 2};
    options.sample_interval_s = interval_us * 1e-6;
    return options;
}

RowSequenceResult FaultScenario::check_on_disk(const std::string& raw_file, const RowSequenceOptions& options) const {
    RowSequenceResult result = check_row_sequence(raw_file, options);
    std::vector<std::string> files = moved_aside_parts(raw_file);
    if (std::filesystem::exists(raw_file)) files.push_back(raw_file);
    for (const std::string& file : files) {
        // Every line read and examined, the two counter columns with a threshold above any step.
        ProgramRun kolvex = run_kolvex({file, "j", "40000_40000", "", "0_2000000000"});
        const std::string text = read_file(file);
        std::size_t lines = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
        if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0) ++lines;
        char summary[64];
        std::snprintf(summary, sizeof summary, "number of lines:\t%9zu\t", lines);
        EXPECT_EQ(kolvex.status, 0) << file << "\n" << kolvex.out << kolvex.err;
        EXPECT_TRUE(kolvex.printed(summary)) << file << ": kolvex did not read all " << lines << " lines\n"
                                             << kolvex.out.substr(kolvex.out.size() > 600 ? kolvex.out.size() - 600 : 0);
        if (lines > 0) {
            EXPECT_TRUE(kolvex.printed("jumping   lines:\t        0\t")) << file << "\n" << kolvex.out;
        }
    }
    return result;
}
