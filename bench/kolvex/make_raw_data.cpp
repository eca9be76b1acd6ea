// kolvex_bench_data FILE MEGABYTES [KIND]: writes a raw data file in Measure's
// layout (text file with "\r\n" line ends; four channels; blocks of 1000 rows,
// the last row of each block continued by its block line, an empty line
// between blocks) of at least MEGABYTES million bytes. KIND:
// - quiet (the default): smooth signals with a little noise, a few spikes that
//   jump and a few overflows, so the checker's reports stay rare, as in a real
//   measurement;
// - reports: the same, but the first channel steps by 200 every tenth row, so
//   with thresholds of 100 every tenth line reports a jump;
// - bipolar: every channel swings around zero, so about half of the rows
//   begin with a minus sign;
// - random: values of random length (1 to 5 digits) and random sign.

#include "common/block_line.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

namespace {

constexpr int rows_per_block = 1000;
constexpr double interval_s = 100e-6;

// Small deterministic noise generator (xorshift).
struct Noise {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int next(int amplitude) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<int>(state % static_cast<uint64_t>(2 * amplitude + 1)) - amplitude;
    }
    uint64_t raw() { return state; }
};

} // namespace

enum class Kind { quiet, reports, bipolar, random };

bool kind_from(const char* text, Kind& kind) {
    const std::string name = text;
    if (name == "quiet")
        kind = Kind::quiet;
    else if (name == "reports")
        kind = Kind::reports;
    else if (name == "bipolar")
        kind = Kind::bipolar;
    else if (name == "random")
        kind = Kind::random;
    else
        return false;
    return true;
}

// A value of 1 to 5 digits, of either sign.
int random_value(Noise& noise) {
    static const int limits[] = {10, 100, 1000, 10000, 32767};
    uint64_t dice = noise.raw();
    noise.next(1);
    int value = static_cast<int>((dice >> 8) % static_cast<uint64_t>(limits[dice % 5]));
    return (dice & 0x80) != 0 ? -value : value;
}

int main(int argc, char** argv) {
    Kind kind = Kind::quiet;
    if ((argc != 3 && argc != 4) || (argc == 4 && !kind_from(argv[3], kind))) {
        std::fprintf(stderr, "usage: kolvex_bench_data FILE MEGABYTES [quiet|reports|bipolar|random]\n");
        return 2;
    }
    const double wanted = std::atof(argv[2]) * 1e6;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    Noise noise;
    double written = 0;
    uint64_t row = 0;
    for (int block = 1; written < wanted; ++block) {
        for (int r = 0; r < rows_per_block; ++r, ++row) {
            double t = static_cast<double>(row) * interval_s;
            int light = 550 + static_cast<int>(300 * std::sin(t * 0.5)) + noise.next(5);
            int sound = static_cast<int>(2000 * std::sin(2 * std::numbers::pi * 50 * t)) + noise.next(20);
            int temperature = 250 + noise.next(2);
            int wave = static_cast<int>(1000 * std::sin(2 * std::numbers::pi * 20 * t)) + noise.next(10);
            if (kind == Kind::reports) {
                light += (row / 10) % 2 == 0 ? 0 : 200;
            } else if (kind == Kind::bipolar) {
                light = static_cast<int>(1500 * std::sin(2 * std::numbers::pi * 7 * t)) + noise.next(5);
                temperature = noise.next(40);
            } else if (kind == Kind::random) {
                light = random_value(noise);
                sound = random_value(noise);
                temperature = random_value(noise);
                wave = random_value(noise);
            }
            uint64_t dice = noise.raw() % 100000;
            if (kind == Kind::random) {
                // no spikes: every value is random already
            } else if (dice < 2) {
                sound = 32767; // an overflow
            } else if (dice < 4) {
                wave = -32767; // an underflow
            } else if (dice < 30) {
                light += 400; // a spike: two jumps
            }
            char text[128];
            int n = std::snprintf(text, sizeof text, "%s%d\t%d\t%d\t%d\t", r == 0 && block > 1 ? "\r\n" : "", light,
                                  sound, temperature, wave);
            std::fwrite(text, 1, static_cast<std::size_t>(n), out);
            written += n;
            if (r < rows_per_block - 1) {
                std::fwrite("\r\n", 1, 2, out);
                written += 2;
            }
        }
        double start = (block - 1) * rows_per_block * interval_s;
        char line[160];
        int n = format_block_line(line, sizeof line, start, start + rows_per_block * interval_s, block, block,
                                  static_cast<unsigned long>(rows_per_block));
        std::fwrite(line, 1, static_cast<std::size_t>(n), out);
        written += n;
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
