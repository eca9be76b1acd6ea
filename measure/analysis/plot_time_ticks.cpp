/*
 * Turns a time span into labelled ticks. The span divided by the wanted count is rounded to a 1, 2
 * or 5 step, the step fixes the number of decimals, and each multiple of the step inside the span
 * gets a label as plain seconds or as local clock time.
 */
#include "measure/analysis/plot_time_ticks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr int most_decimals = 9;

double round_step(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double mantissa = raw / power;
    if (mantissa < 1.5) return power;
    if (mantissa < 3.5) return 2.0 * power;
    if (mantissa < 7.5) return 5.0 * power;
    return 10.0 * power;
}

std::string fixed_text(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// Local HH:MM:SS and at least three decimals of the second.
std::string clock_text(double wall_seconds, int decimals) {
    decimals = std::clamp(decimals, 3, most_decimals);
    int64_t scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    // Rounding to whole units before the split lets a carry reach the seconds: 59.9996 at three
    // decimals is 60000 units, so second 60 and fraction 000.
    const auto units = static_cast<int64_t>(std::llround(wall_seconds * static_cast<double>(scale)));
    int64_t whole = units / scale;
    int64_t fraction = units % scale;
    // The remainder takes the sign of the dividend, so times before 1970 borrow a second: -250
    // units at scale 1000 become second -1 and fraction 750.
    if (fraction < 0) {
        fraction += scale;
        --whole;
    }
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%0*lld", local.tm_hour, local.tm_min, local.tm_sec, decimals,
                  static_cast<long long>(fraction));
    return text;
}

} // namespace

int decimals_for_step(double step) {
    // The negated comparison also turns NaN away.
    if (!(step > 0.0) || !std::isfinite(step)) return 0;
    // The step is a round number: 10^-d <= step once d reaches this.
    const int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return std::clamp(decimals, 0, most_decimals);
}

std::vector<TimeTick> time_ticks(double begin, double end, int wanted, bool clock, double start_wall_seconds) {
    std::vector<TimeTick> ticks;
    if (!std::isfinite(begin) || !std::isfinite(end) || !(end > begin)) return ticks;
    wanted = std::max(wanted, 2);
    const double step = round_step((end - begin) / wanted);
    const int decimals = decimals_for_step(step);
    // Each value is k * step, not a running sum, so rounding errors do not pile up. The 1e-9 slack
    // keeps ticks that lie on the ends: 0.3 to 1.3 with 5 wanted has step 0.2 and starts at k = 2,
    // value 0.4.
    for (double k = std::ceil(begin / step - 1e-9); k * step <= end + step * 1e-9; k += 1.0) {
        TimeTick tick;
        tick.value = k * step;
        tick.label = clock ? clock_text(start_wall_seconds + tick.value, decimals) : fixed_text(tick.value, decimals);
        ticks.push_back(std::move(tick));
        if (ticks.size() > static_cast<std::size_t>(wanted) * 3) break; // never more than a few
    }
    return ticks;
}
