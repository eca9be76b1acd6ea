// format_floor: the floor the pipeline bench is measured against. It writes
// the same rows as measure does (the raw data rows of 10 channels, or the
// realistic output line of a point number and 10 values with their
// decimals), formatted by the most direct loop there is (a two-digit table,
// no checks, no evaluation) and written with 1 MiB writes. The samples come
// from the simulated unit with the same signal text, generated before the
// clock starts, so only formatting and writing are timed.
//   format_floor raw|realistic <rows> <output file> [signal text]
// Prints "<rows per second> <bytes per row>".

#include "common/block_line.h"
#include "measure/acquisition/simulator/sim_signal.h"
#include "measure/acquisition/simulator/sim_spec.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t block_rows = 100000; // 10 channels at 1 us: one block of 100 ms
constexpr int channels = 10;
constexpr std::size_t chunk = std::size_t{1} << 20;

struct Pairs {
    char text[200];
    Pairs() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
const Pairs pairs;

// Unsigned decimal, two digits at a time from the end.
inline char* put_unsigned(char* out, uint64_t value) {
    int length = 1;
    for (uint64_t rest = value; rest >= 10; rest /= 10)
        ++length;
    char* const end = out + length;
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, pairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(p - 2, pairs.text + 2 * value, 2);
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// Exactly `count` digits of `value` (leading zeros kept).
inline char* put_digits(char* out, uint64_t value, int count) {
    for (int i = count; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

// Fixed point, truncated: the floor's own minimal loop, not measure's rules.
inline char* put_fixed(char* out, double value, int decimals) {
    static constexpr double scale[] = {1.0, 10.0, 100.0, 1000.0};
    static constexpr uint64_t whole_scale[] = {1, 10, 100, 1000};
    if (value < 0.0) {
        *out++ = '-';
        value = -value;
    }
    const auto scaled = static_cast<uint64_t>(value * scale[decimals]);
    out = put_unsigned(out, scaled / whole_scale[decimals]);
    if (decimals > 0) {
        *out++ = '.';
        out = put_digits(out, scaled % whole_scale[decimals], decimals);
    }
    return out;
}

class ChunkWriter {
public:
    explicit ChunkWriter(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0) {
            std::perror(path);
            std::exit(1);
        }
        buffer_.resize(chunk);
    }
    ~ChunkWriter() { ::close(fd_); }
    // Room for at least `bytes` more.
    char* reserve(char* at, std::size_t bytes) {
        if (static_cast<std::size_t>(buffer_.data() + chunk - at) >= bytes) return at;
        flush(at);
        return buffer_.data();
    }
    void flush(char* at) {
        const char* p = buffer_.data();
        while (p < at) {
            const ssize_t written = ::write(fd_, p, static_cast<std::size_t>(at - p));
            if (written <= 0) {
                std::perror("write");
                std::exit(1);
            }
            p += written;
            total_ += static_cast<uint64_t>(written);
        }
    }
    char* begin() { return buffer_.data(); }
    uint64_t total() const { return total_; }

private:
    int fd_;
    std::vector<char> buffer_;
    uint64_t total_ = 0;
};

// One block of samples, row by row, as the simulated unit delivers them.
std::vector<int16_t> make_samples(const std::string& signal_text) {
    SimSpec spec;
    std::string error;
    if (!parse_sim_spec(signal_text, spec, error)) {
        std::fprintf(stderr, "format_floor: %s\n", error.c_str());
        std::exit(2);
    }
    std::vector<int16_t> samples(block_rows * channels);
    std::vector<double> scratch(block_rows);
    for (int c = 0; c < channels; ++c) {
        SimChannelGenerator generator(spec.channels[static_cast<std::size_t>(c)], c + 1, 1e-6);
        generator.generate(0, block_rows, samples.data() + c, channels, scratch.data());
    }
    return samples;
}

// The realistic line's ten values per row, of the same size as measure's:
// samples of channels 1 and 2, averages, two frequencies, computed values.
std::vector<double> make_values(const std::vector<int16_t>& samples) {
    std::vector<double> values(block_rows * channels);
    double mean[3] = {0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < block_rows; ++k) {
        const int16_t* row = samples.data() + k * channels;
        for (int c = 0; c < 3; ++c)
            mean[c] += (row[c] - mean[c]) / 50.0;
        double* v = values.data() + k * channels;
        v[0] = row[0];
        v[1] = row[1];
        v[2] = mean[0];
        v[3] = mean[1];
        v[4] = 1000.0 + 0.001 * static_cast<double>(k % 7);
        v[5] = 2000.0 - 0.001 * static_cast<double>(k % 5);
        v[6] = row[0] * 0.000305 + mean[1];
        v[7] = row[1] * 0.000305 + mean[2];
        v[8] = row[2] * 0.000305 + mean[2];
        v[9] = mean[2];
    }
    return values;
}

constexpr int realistic_decimals[channels] = {0, 0, 2, 2, 3, 3, 3, 3, 3, 1};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: format_floor raw|realistic <rows> <output file> [signal text]\n");
        return 2;
    }
    const bool realistic = std::strcmp(argv[1], "realistic") == 0;
    const uint64_t rows = std::strtoull(argv[2], nullptr, 10);
    const std::vector<int16_t> samples = make_samples(argc > 4 ? argv[4] : "fast");
    const std::vector<double> values = realistic ? make_values(samples) : std::vector<double>();
    ChunkWriter out(argv[3]);

    const auto start = std::chrono::steady_clock::now();
    char* p = out.begin();
    for (uint64_t point = 0; point < rows; ++point) {
        const std::size_t k = point % block_rows;
        p = out.reserve(p, 512);
        if (realistic) {
            p = put_unsigned(p, point);
            *p++ = '\t';
            const double* v = values.data() + k * channels;
            for (int c = 0; c < channels; ++c) {
                p = put_fixed(p, v[c], realistic_decimals[c]);
                *p++ = '\t';
            }
            *p++ = '\r';
            *p++ = '\n';
        } else {
            if (point > 0) {
                *p++ = '\r';
                *p++ = '\n';
            }
            const int16_t* row = samples.data() + k * channels;
            for (int c = 0; c < channels; ++c) {
                int value = row[c];
                if (value < 0) {
                    *p++ = '-';
                    value = -value;
                }
                p = put_unsigned(p, static_cast<uint64_t>(value));
                *p++ = '\t';
            }
            if (k == block_rows - 1 || point == rows - 1) {
                const double block = static_cast<double>(point / block_rows);
                p += format_block_line(p, 256, block * 0.1, block * 0.1 + 0.1, static_cast<int>(block) + 1,
                                       static_cast<int>(block) + 1, static_cast<unsigned long>(k + 1));
            }
        }
    }
    out.flush(p);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.0f %.1f\n", static_cast<double>(rows) / seconds,
                static_cast<double>(out.total()) / static_cast<double>(rows));
    return 0;
}
