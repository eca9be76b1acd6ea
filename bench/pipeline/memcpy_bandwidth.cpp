// The machine's memory bandwidth as context for the pipeline figures: the
// best of several copies of a 256 MiB buffer, in GB/s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

int main() {
    constexpr std::size_t size = std::size_t{256} << 20;
    auto source = std::make_unique<char[]>(size);
    auto target = std::make_unique<char[]>(size);
    std::memset(source.get(), 1, size);
    std::memset(target.get(), 2, size);
    double best = 1e300;
    for (int pass = 0; pass < 8; ++pass) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(target.get(), source.get(), size);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        source[static_cast<std::size_t>(pass)] = target[size - 1 - static_cast<std::size_t>(pass)];
    }
    std::printf("%.2f\n", static_cast<double>(size) / best / 1e9);
    return target[12345] == 3 ? 1 : 0;
}
