// fuzz_kolvex: the checker's line processing on arbitrary bytes with arbitrary
// settings. The first bytes of an input choose the settings (actions,
// thresholds, line range, frequency check, extract string, block size of the
// reader); the rest is the file, read through the real LineReader from an
// in-memory file and checked by the real LineChecker. A run that only
// examines columns is checked through the fused reader and line by line, and
// both must print the same bytes.

#include "kolvex/check_settings.h"
#include "kolvex/console_output.h"
#include "kolvex/line_checker.h"
#include "kolvex/line_reader.h"
#include "kolvex/run_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

// Takes bytes off the front of the input; zeros once it is used up.
struct Bytes {
    const uint8_t* data;
    std::size_t size;
    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

double pick_double(uint8_t b) {
    static const double values[] = {0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    99.5,
                                    100.0,
                                    1000.0,
                                    32767.0,
                                    -32767.0,
                                    1e9,
                                    1e300,
                                    -1e300,
                                    2147483647.0,
                                    2147483648.0,
                                    HUGE_VAL,
                                    -HUGE_VAL,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    15625.0,
                                    1e-300,
                                    -0.0};
    constexpr std::size_t count = sizeof values / sizeof values[0];
    if (b < count) return values[b];
    return static_cast<double>(static_cast<int8_t>(b)) * 3.5;
}

// Small line numbers around the interesting ones, and the extremes.
int64_t pick_line_number(uint8_t b) {
    switch (b) {
    case 0:
        return std::numeric_limits<int64_t>::min();
    case 1:
        return std::numeric_limits<int64_t>::max();
    case 2:
        return std::numeric_limits<int64_t>::min() + 1;
    case 3:
        return std::numeric_limits<int64_t>::max() - 1;
    default:
        return static_cast<int64_t>(b) - 24;
    }
}

const char action_letters[] = {'e', 'E', 'j', 'J', 'l', 'L', 'f', 'F'};

CheckSettings settings_from(Bytes& in) {
    CheckSettings s;
    uint8_t actions = in.next();
    for (int bit = 0; bit < 8; ++bit) {
        if ((actions & (1u << bit)) != 0) s.actions += action_letters[bit];
    }
    s.threshold_count = in.next() % (max_columns + 1);
    for (int i = 0; i < s.threshold_count; ++i)
        s.jump_thresholds[i] = pick_double(in.next());
    s.min_line = pick_line_number(in.next());
    s.max_line = (in.next() & 1) != 0 ? std::numeric_limits<int64_t>::max() : pick_line_number(in.next());
    s.step = pick_line_number(in.next());
    s.headlines = pick_line_number(in.next());
    s.frequency_channel = static_cast<int32_t>(in.next() % 53) - 2;
    uint8_t window = in.next();
    // Windows stay small: a window of millions of values is legal but only costs memory here.
    s.num_of_values = window == 255 ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(window % 70) - 2;
    s.min_frequency = pick_double(in.next());
    s.max_frequency = pick_double(in.next());
    s.interval = pick_double(in.next());
    std::size_t extract_length = in.next() % 4;
    for (std::size_t i = 0; i < extract_length; ++i)
        s.extract_string += static_cast<char>(in.next());
    return s;
}

// Everything one run prints, through the fused reader or line by line.
std::string run_once(const CheckSettings& settings, int input_fd, std::size_t input_size, std::size_t block_size,
                     int output_fd, bool fused) {
    if (::ftruncate(output_fd, 0) != 0 || ::lseek(output_fd, 0, SEEK_SET) != 0) return {};
    if (::lseek(input_fd, 0, SEEK_SET) != 0) return {};
    {
        ConsoleOutput console(output_fd, 4096);
        LineReader reader(block_size);
        reader.attach(input_fd, "fuzz input");
        CheckOutputs outputs;
        outputs.console = &console;
        LineChecker checker(settings, outputs);
        check_lines(reader, input_size, checker, nullptr, settings.threshold_count, console, fused);
    }
    std::string text;
    if (::lseek(output_fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output_fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

} // namespace

// Runs that only examine columns go through both readers, which must print
// the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const int memory_fd = ::memfd_create("fuzz_kolvex", MFD_CLOEXEC);
    static const int output_fd = ::memfd_create("fuzz_kolvex_output", MFD_CLOEXEC);
    if (memory_fd < 0 || output_fd < 0) return 0;

    Bytes in{data, size};
    CheckSettings settings = settings_from(in);
    std::size_t block_size = 1 + in.next() % 64;

    if (::ftruncate(memory_fd, 0) != 0 || ::lseek(memory_fd, 0, SEEK_SET) != 0) return 0;
    if (in.size > 0 && ::write(memory_fd, in.data, in.size) != static_cast<ssize_t>(in.size)) return 0;

    std::string fused = run_once(settings, memory_fd, in.size, block_size, output_fd, true);
    CheckOutputs no_outputs;
    if (LineChecker(settings, no_outputs).reads_columns_only()) {
        std::string general = run_once(settings, memory_fd, in.size, block_size, output_fd, false);
        if (fused != general) __builtin_trap();
    }
    return 0;
}
