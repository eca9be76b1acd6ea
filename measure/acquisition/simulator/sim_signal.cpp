#include "measure/acquisition/simulator/sim_signal.h"

#include "measure/acquisition/simulator/sim_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SIM_AVX2_KERNELS 1
#endif

namespace {

// One period of the sine in 4096 steps plus the closing point, so a sample
// costs one table look-up and a linear interpolation instead of std::sin.
// Worked out by the compiler (GCC evaluates std::sin in constant
// expressions, correctly rounded): the library's sin at run time is off by
// one unit in the last place at a few points, and the samples must not
// depend on where the table was made. A compiler that cannot (clang, which
// builds only the fuzz targets here) makes it at start-up with the library's
// sin, and its samples may differ in the last bit there.
#if defined(__GNUC__) && !defined(__clang__)
#define SIM_SINE_TABLE constexpr
#else
#define SIM_SINE_TABLE const
#endif
constexpr std::size_t sine_steps = 4096;

SIM_SINE_TABLE std::array<double, sine_steps + 1> sine_table = [] {
    std::array<double, sine_steps + 1> values{};
    for (std::size_t i = 0; i <= sine_steps; ++i)
        values[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / sine_steps);
    return values;
}();

// The table as pairs (value at step i, value at step i + 1 minus it), so
// the vector path fetches both with one load per sample. The difference is
// the very one the interpolation forms, so the samples stay the same.
struct alignas(16) SinePair {
    double low, rise;
};
SIM_SINE_TABLE std::array<SinePair, sine_steps> sine_pairs = [] {
    std::array<SinePair, sine_steps> pairs{};
    for (std::size_t i = 0; i < sine_steps; ++i)
        pairs[i] = {sine_table[i], sine_table[i + 1] - sine_table[i]};
    return pairs;
}();

// Fractional part of the phase of sample k.
inline double phase_of(uint64_t k, double cycles_per_sample, double phase0) {
    double p = static_cast<double>(k) * cycles_per_sample + phase0;
    return p - std::floor(p);
}

// splitmix64: a good 64-bit mix, so noise of sample k needs no state.
inline uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct TermSyntax {
    const char* name;
    SimTerm::Kind kind;
    std::size_t min_args;
    std::size_t max_args;
};

constexpr TermSyntax term_syntax[] = {
    {"sine", SimTerm::sine, 2, 4},   {"square", SimTerm::square, 2, 4},  {"triangle", SimTerm::triangle, 2, 3},
    {"ramp", SimTerm::ramp, 2, 3},   {"const", SimTerm::constant, 1, 1}, {"constant", SimTerm::constant, 1, 1},
    {"noise", SimTerm::noise, 1, 2}, {"steps", SimTerm::steps, 2, 3},    {"replay", SimTerm::replay, 2, 2},
};

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool parse_burst(const std::vector<std::string_view>& args, SimBurst& burst, std::string& error) {
    if (args.size() < 2 || args.size() > 3)
        return fail(error, "burst takes 2 or 3 arguments: burst(every, length[, sign])");
    if (!sim_parse_unsigned(args[0], burst.every) || burst.every == 0)
        return fail(error, "burst: every must be a positive whole number");
    if (!sim_parse_unsigned(args[1], burst.length) || burst.length > burst.every)
        return fail(error, "burst: length must be a whole number up to every");
    burst.sign = 0;
    if (args.size() == 3) {
        int32_t sign = 0;
        if (!sim_parse_int32(args[2], sign) || sign < -1 || sign > 1)
            return fail(error, "burst: sign must be 1, -1 or 0");
        burst.sign = sign;
    }
    return true;
}

bool parse_term(std::string_view name, const std::vector<std::string_view>& args, uint64_t default_seed, SimTerm& term,
                std::string& error) {
    const TermSyntax* syntax = nullptr;
    for (const TermSyntax& candidate : term_syntax)
        if (name == candidate.name) syntax = &candidate;
    if (!syntax) return fail(error, "unknown signal '" + std::string(name) + "'");
    if (args.size() < syntax->min_args || args.size() > syntax->max_args)
        return fail(error, std::string(name) + " takes " + std::to_string(syntax->min_args) + " to " +
                               std::to_string(syntax->max_args) + " arguments");
    term = SimTerm{};
    term.kind = syntax->kind;
    if (term.kind == SimTerm::replay) {
        // replay(path, column): the path is everything before the last comma.
        int32_t column = 0;
        if (!sim_parse_int32(args[1], column) || column < 1)
            return fail(error, "replay: column must be a whole number from 1");
        std::string path(args[0]);
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        auto values = std::make_shared<std::vector<double>>();
        if (!read_replay_column(path, column, *values, error)) return false;
        term.recorded = std::move(values);
        return true;
    }
    std::vector<double> numbers;
    for (std::string_view arg : args) {
        double number = 0.0;
        if (!sim_parse_double(arg, number) || !std::isfinite(number))
            return fail(error, std::string(name) + ": '" + std::string(arg) + "' is not a number");
        numbers.push_back(number);
    }
    auto optional = [&](std::size_t i, double fallback) { return i < numbers.size() ? numbers[i] : fallback; };
    switch (term.kind) {
    case SimTerm::sine:
        term.amplitude = numbers[0];
        term.frequency = numbers[1];
        term.offset = optional(2, 0.0);
        term.shape = optional(3, 0.0) / 360.0;
        break;
    case SimTerm::square:
        term.amplitude = numbers[0];
        term.frequency = numbers[1];
        term.offset = optional(2, 0.0);
        term.shape = optional(3, 0.5);
        if (term.shape < 0.0 || term.shape > 1.0) return fail(error, "square: duty must lie between 0 and 1");
        break;
    case SimTerm::triangle:
    case SimTerm::ramp:
        term.amplitude = numbers[0];
        term.frequency = numbers[1];
        term.offset = optional(2, 0.0);
        break;
    case SimTerm::constant:
        term.amplitude = numbers[0];
        break;
    case SimTerm::noise:
        term.amplitude = numbers[0];
        if (numbers.size() > 1) {
            if (!sim_parse_unsigned(args[1], term.seed)) return fail(error, "noise: seed must be a whole number");
        } else {
            term.seed = default_seed;
        }
        break;
    case SimTerm::steps:
        term.amplitude = numbers[0];
        if (!sim_parse_unsigned(args[1], term.every) || term.every == 0)
            return fail(error, "steps: every must be a positive whole number");
        if (args.size() > 2 && !sim_parse_unsigned(args[2], term.levels))
            return fail(error, "steps: levels must be a whole number");
        break;
    case SimTerm::replay:
        break;
    }
    return true;
}

// Lays the bursts over samples first .. first + n - 1 at out[0],
// out[stride], ... (first + n not beyond 2^64); true when one lies there.
// The place in the period is counted on from the first sample instead of
// divided out for each.
bool lay_bursts(const SimBurst& burst, uint64_t first, std::size_t n, int16_t* out, std::size_t stride) {
    const uint64_t quiet = burst.every - burst.length; // samples before the burst of each period
    uint64_t into = first % burst.every;
    bool even_period = (first / burst.every) % 2 == 0; // sign 0: 32767 in even periods
    bool laid = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (into >= quiet) {
            const bool over = burst.sign != 0 ? burst.sign > 0 : even_period;
            out[i * stride] = over ? sim_overflow_value : sim_underflow_value;
            laid = true;
        }
        if (++into == burst.every) {
            into = 0;
            even_period = !even_period;
        }
    }
    return laid;
}

#ifdef SIM_AVX2_KERNELS
// Four samples at a time where the processor has AVX2. Each lane does the
// very operations of the scalar loops below, in the same order and without
// fused multiply-adds, so every sample comes out the same to the last bit;
// the scalar loops do what is left over (and everything elsewhere).

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Sample counters from here on are no longer exact in double, so
// first + i cannot be formed as double(first) + i: the scalar loop takes over.
constexpr uint64_t exact_counter_limit = uint64_t{1} << 53;

// Adds a term of four samples to their sums; `fresh` for the first term,
// which is added to 0.0 instead of loading sums that were zeroed first
// (0.0 + term, as in the scalar path: -0.0 becomes 0.0).
__attribute__((target("avx2"))) inline void add_to_sums(double* sums, __m256d term, bool fresh) {
    const __m256d before = fresh ? _mm256_setzero_pd() : _mm256_loadu_pd(sums);
    _mm256_storeu_pd(sums, _mm256_add_pd(before, term));
}

// The sine term for samples first .. first + n - 1 (n a multiple of 4,
// first + n below exact_counter_limit, so k + 4 stays exact). Each lane
// loads its pair of table values with one 16-byte load: cheaper than two
// gathers.
__attribute__((target("avx2"))) void add_sine_avx2(uint64_t first, std::size_t n, double cycles_per_sample,
                                                   double phase0, double offset, double amplitude, double* scratch,
                                                   bool fresh) {
    const __m256d cycles = _mm256_set1_pd(cycles_per_sample);
    const __m256d shift = _mm256_set1_pd(phase0);
    const __m256d steps = _mm256_set1_pd(static_cast<double>(sine_steps));
    const __m256d add = _mm256_set1_pd(offset);
    const __m256d scale = _mm256_set1_pd(amplitude);
    const __m256d four = _mm256_set1_pd(4.0);
    const __m128i last_index = _mm_set1_epi32(static_cast<int>(sine_steps - 1));
    const double* pairs = &sine_pairs[0].low;
    __m256d k = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(first)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    for (std::size_t i = 0; i < n; i += 4) {
        const __m256d p = _mm256_add_pd(_mm256_mul_pd(k, cycles), shift);
        k = _mm256_add_pd(k, four);
        const __m256d x = _mm256_mul_pd(_mm256_sub_pd(p, _mm256_floor_pd(p)), steps);
        // Truncation; NaN gives 0x80000000, which the unsigned minimum
        // turns into the last index, as the scalar conversion and clamp do.
        const __m128i index = _mm_min_epu32(_mm256_cvttpd_epi32(x), last_index);
        const __m256d fraction = _mm256_sub_pd(x, _mm256_cvtepi32_pd(index));
        const __m128i twice = _mm_add_epi32(index, index); // in doubles: two per pair
        const uint64_t lanes01 = static_cast<uint64_t>(_mm_cvtsi128_si64(twice));
        const uint64_t lanes23 = static_cast<uint64_t>(_mm_extract_epi64(twice, 1));
        const __m128d pair0 = _mm_load_pd(pairs + static_cast<uint32_t>(lanes01));
        const __m128d pair1 = _mm_load_pd(pairs + (lanes01 >> 32));
        const __m128d pair2 = _mm_load_pd(pairs + static_cast<uint32_t>(lanes23));
        const __m128d pair3 = _mm_load_pd(pairs + (lanes23 >> 32));
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair0), pair2, 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair1), pair3, 1);
        const __m256d low = _mm256_unpacklo_pd(even, odd);
        const __m256d rise = _mm256_unpackhi_pd(even, odd);
        const __m256d sine = _mm256_add_pd(low, _mm256_mul_pd(fraction, rise));
        const __m256d term = _mm256_add_pd(add, _mm256_mul_pd(scale, sine));
        add_to_sums(scratch + i, term, fresh);
    }
}

// The numbers k .. k + 3 as doubles (exact below exact_counter_limit).
__attribute__((target("avx2"))) inline __m256d sample_numbers(uint64_t k) {
    return _mm256_add_pd(_mm256_set1_pd(static_cast<double>(k)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
}

// A square, triangle or ramp term for samples first .. first + n - 1 (n a
// multiple of 4, first + n below exact_counter_limit): the scalar path's
// phase and shape, lane by lane (a comparison and a blend for its choice).
template <SimTerm::Kind kind>
__attribute__((target("avx2"))) void add_periodic_avx2(uint64_t first, std::size_t n, double cycles_per_sample,
                                                       double offset, double amplitude, double duty, double* scratch,
                                                       bool fresh) {
    static_assert(kind == SimTerm::square || kind == SimTerm::triangle || kind == SimTerm::ramp);
    const __m256d cycles = _mm256_set1_pd(cycles_per_sample);
    const __m256d add = _mm256_set1_pd(offset);
    const __m256d scale = _mm256_set1_pd(amplitude);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d k = sample_numbers(first);
    for (std::size_t i = 0; i < n; i += 4) {
        __m256d p = _mm256_add_pd(_mm256_mul_pd(k, cycles), _mm256_setzero_pd());
        p = _mm256_sub_pd(p, _mm256_floor_pd(p));
        __m256d term;
        if constexpr (kind == SimTerm::square) {
            // p < duty is false for NaN, as in the scalar path.
            const __m256d high = _mm256_cmp_pd(p, _mm256_set1_pd(duty), _CMP_LT_OQ);
            term = _mm256_add_pd(add, _mm256_blendv_pd(_mm256_set1_pd(-amplitude), scale, high));
        } else if constexpr (kind == SimTerm::triangle) {
            const __m256d rising = _mm256_sub_pd(_mm256_mul_pd(four, p), _mm256_set1_pd(1.0));
            const __m256d falling = _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(four, p));
            const __m256d first_half = _mm256_cmp_pd(p, _mm256_set1_pd(0.5), _CMP_LT_OQ);
            term = _mm256_add_pd(add, _mm256_mul_pd(scale, _mm256_blendv_pd(falling, rising, first_half)));
        } else {
            const __m256d rise = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), p), _mm256_set1_pd(1.0));
            term = _mm256_add_pd(add, _mm256_mul_pd(scale, rise));
        }
        add_to_sums(scratch + i, term, fresh);
        k = _mm256_add_pd(k, four);
    }
}

// a * b modulo 2^64 in each lane, from 32-bit products.
__attribute__((target("avx2"))) inline __m256i multiply_low64(__m256i a, uint64_t b) {
    const __m256i b_low = _mm256_set1_epi64x(static_cast<long long>(b & 0xFFFFFFFFu));
    const __m256i b_high = _mm256_set1_epi64x(static_cast<long long>(b >> 32));
    const __m256i low = _mm256_mul_epu32(a, b_low);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b_low), _mm256_mul_epu32(a, b_high));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// 2u - 1 for u = (x >> 11) * 2^-53, the scalar path's noise in [-1, 1),
// without converting a 53-bit number: the low 52 of those bits are the
// mantissa of a number m in [1, 2), and the top one (bit 63 of x) says
// whether 2u - 1 is m - 1 or m - 2. Every step is exact, so the result is
// the scalar one to the last bit, zero's sign included.
__attribute__((target("avx2"))) inline __m256d signed_unit(__m256i x) {
    const __m256i mantissa = _mm256_and_si256(_mm256_srli_epi64(x, 11), _mm256_set1_epi64x(0x000FFFFFFFFFFFFFLL));
    const __m256d in_one_two = _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(0x3FF0000000000000LL)));
    // blendv takes the second operand where the lane's sign bit is set.
    const __m256d minus = _mm256_blendv_pd(_mm256_set1_pd(2.0), _mm256_set1_pd(1.0), _mm256_castsi256_pd(x));
    return _mm256_sub_pd(in_one_two, minus);
}

// The noise term for samples first .. first + n - 1 (n a multiple of 4).
__attribute__((target("avx2"))) void add_noise_avx2(uint64_t seed, uint64_t first, std::size_t n, double amplitude,
                                                    double* scratch, bool fresh) {
    const __m256i golden = _mm256_set1_epi64x(static_cast<long long>(0x9E3779B97F4A7C15ull));
    const __m256i four = _mm256_set1_epi64x(4);
    const __m256d scale = _mm256_set1_pd(amplitude);
    // seed + k + the golden ratio's increment of splitmix64, per lane.
    __m256i counter = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(seed + first)),
                                       _mm256_add_epi64(_mm256_setr_epi64x(0, 1, 2, 3), golden));
    for (std::size_t i = 0; i < n; i += 4) {
        __m256i x = counter;
        counter = _mm256_add_epi64(counter, four);
        x = multiply_low64(_mm256_xor_si256(x, _mm256_srli_epi64(x, 30)), 0xBF58476D1CE4E5B9ull);
        x = multiply_low64(_mm256_xor_si256(x, _mm256_srli_epi64(x, 27)), 0x94D049BB133111EBull);
        x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 31));
        const __m256d term = _mm256_mul_pd(scale, signed_unit(x));
        add_to_sums(scratch + i, term, fresh);
    }
}

// floor(x + 0.5) of four sums, held within -32767 .. 32767, as int32.
// minpd gives its second operand when the first is NaN, so NaN becomes
// 32767, as in the scalar path.
__attribute__((target("avx2"))) inline __m128i rounded_samples(const double* sums) {
    __m256d rounded = _mm256_floor_pd(_mm256_add_pd(_mm256_loadu_pd(sums), _mm256_set1_pd(0.5)));
    rounded = _mm256_min_pd(rounded, _mm256_set1_pd(sim_overflow_value));
    rounded = _mm256_max_pd(rounded, _mm256_set1_pd(sim_underflow_value));
    return _mm256_cvttpd_epi32(rounded);
}

// The first `lanes` (4 or 8) of eight samples packed to 16 bits go to
// place[0], place[stride], ...; those that are 32767 or -32767 set their
// lanes in `limits`.
template <int lanes>
__attribute__((target("avx2"))) inline void store_packed(__m128i samples, int16_t* place, std::size_t stride,
                                                         __m128i& limits) {
    static_assert(lanes == 4 || lanes == 8);
    __m128i at_limit = _mm_or_si128(_mm_cmpeq_epi16(samples, _mm_set1_epi16(sim_overflow_value)),
                                    _mm_cmpeq_epi16(samples, _mm_set1_epi16(sim_underflow_value)));
    if constexpr (lanes == 4) at_limit = _mm_unpacklo_epi64(at_limit, _mm_setzero_si128());
    limits = _mm_or_si128(limits, at_limit);
    place[0] = static_cast<int16_t>(_mm_extract_epi16(samples, 0));
    place[stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 1));
    place[2 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 2));
    place[3 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 3));
    if constexpr (lanes == 8) {
        place[4 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 4));
        place[5 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 5));
        place[6 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 6));
        place[7 * stride] = static_cast<int16_t>(_mm_extract_epi16(samples, 7));
    }
}

// Rounding and limiting of samples 0 .. n - 1 (n a multiple of 4), eight
// at a time packed to 16 bits (no saturation happens: they are limited
// already); true when one of them is 32767 or -32767.
__attribute__((target("avx2"))) bool store_samples_avx2(const double* scratch, std::size_t n, int16_t* out,
                                                        std::size_t stride) {
    __m128i limits = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i samples = _mm_packs_epi32(rounded_samples(scratch + i), rounded_samples(scratch + i + 4));
        store_packed<8>(samples, out + i * stride, stride, limits);
    }
    if (i < n) // four left
        store_packed<4>(_mm_packs_epi32(rounded_samples(scratch + i), _mm_setzero_si128()), out + i * stride, stride,
                        limits);
    return _mm_movemask_epi8(limits) != 0;
}
#endif

} // namespace

bool parse_channel_signal(std::string_view text, uint64_t default_seed, SimChannelSignal& signal, std::string& error) {
    SimChannelSignal parsed;
    parsed.text = std::string(sim_trim(text));
    for (std::string_view piece : sim_split_top_level(text, '+')) {
        std::size_t open = piece.find('(');
        if (piece.empty() || open == std::string_view::npos || piece.back() != ')')
            return fail(error, "signal '" + std::string(piece) + "' is not name(arguments)");
        std::string_view name = sim_trim(piece.substr(0, open));
        std::string_view inside = piece.substr(open + 1, piece.size() - open - 2);
        std::vector<std::string_view> args = sim_split_top_level(inside, ',');
        if (args.size() == 1 && args[0].empty()) args.clear();
        if (name == "replay" && args.size() > 2) {
            // Commas inside the path: join all but the last argument again.
            std::size_t last_comma = inside.rfind(',');
            args = {sim_trim(inside.substr(0, last_comma)), sim_trim(inside.substr(last_comma + 1))};
        }
        if (name == "burst") {
            if (parsed.burst.every != 0) return fail(error, "only one burst per channel");
            if (!parse_burst(args, parsed.burst, error)) return false;
            continue;
        }
        SimTerm term;
        if (!parse_term(name, args, default_seed, term, error)) return false;
        parsed.terms.push_back(std::move(term));
    }
    signal = std::move(parsed);
    return true;
}

SimChannelSignal quiet_signal(int channel) {
    SimChannelSignal signal;
    SimTerm term;
    term.kind = SimTerm::sine;
    term.amplitude = 100.0;
    term.frequency = 1.0;
    term.offset = 1000.0 * channel;
    signal.terms.push_back(term);
    signal.text = "sine(100,1," + std::to_string(1000 * channel) + ")";
    return signal;
}

bool read_replay_column(const std::string& path, int column, std::vector<double>& values, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(error, "replay: cannot open '" + path + "'");
    values.clear();
    std::string line;
    while (std::getline(file, line)) {
        // Fields are the non-empty pieces between tabs.
        int field = 0;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t tab = line.find('\t', start);
            if (tab == std::string::npos) tab = line.size();
            std::string_view piece = sim_trim(std::string_view(line).substr(start, tab - start));
            if (!piece.empty() && ++field == column) {
                double number = 0.0;
                if (sim_parse_double(piece, number) && std::isfinite(number)) values.push_back(number);
                break;
            }
            start = tab + 1;
        }
    }
    if (values.empty())
        return fail(error, "replay: no numbers in column " + std::to_string(column) + " of '" + path + "'");
    return true;
}

SimChannelGenerator::SimChannelGenerator(const SimChannelSignal& signal, int channel, double sample_interval_seconds)
    : burst_(signal.burst) {
    for (const SimTerm& term : signal.terms) {
        Prepared prepared{term.kind,          term.amplitude, term.offset, term.frequency * sample_interval_seconds,
                          term.shape,         term.every,     term.levels, term.seed,
                          term.recorded.get()};
        // Noise differs from channel to channel even with the same seed.
        prepared.seed = mix(term.seed ^ (static_cast<uint64_t>(channel) << 56));
        if (term.recorded) recorded_.push_back(term.recorded);
        terms_.push_back(prepared);
    }
}

bool SimChannelGenerator::generate(uint64_t first, std::size_t count, int16_t* out, std::size_t stride,
                                   double* scratch) const {
    bool over_or_under = false;
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(piece_samples, count - done);
        over_or_under |= generate_piece(first + done, piece, out + done * stride, stride, scratch + done);
        done += piece;
    }
    return over_or_under;
}

bool SimChannelGenerator::generate_piece(uint64_t first, std::size_t count, int16_t* out, std::size_t stride,
                                         double* scratch) const {
    const auto& table = sine_table;
    // Samples below `wide` go four at a time (see the AVX2 kernels).
    std::size_t wide = 0;
#ifdef SIM_AVX2_KERNELS
    if (has_avx2() && first < exact_counter_limit && count < exact_counter_limit - first) wide = count - count % 4;
#endif
    // The sums start at 0.0; a first term with a vector kernel starts them
    // itself up to `wide`.
    const bool fresh_start = wide > 0 && !terms_.empty() && terms_[0].kind != SimTerm::constant &&
                             terms_[0].kind != SimTerm::steps && terms_[0].kind != SimTerm::replay;
    for (std::size_t i = fresh_start ? wide : 0; i < count; ++i)
        scratch[i] = 0.0;
    for (const Prepared& t : terms_) {
        const bool fresh = fresh_start && &t == terms_.data();
        switch (t.kind) {
        case SimTerm::sine: {
            std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
            if (wide > 0) {
                add_sine_avx2(first, wide, t.cycles_per_sample, t.shape, t.offset, t.amplitude, scratch, fresh);
                i = wide;
            }
#endif
            for (; i < count; ++i) {
                double x = phase_of(first + i, t.cycles_per_sample, t.shape) * sine_steps;
                std::size_t index = static_cast<std::size_t>(x);
                if (index >= sine_steps) index = sine_steps - 1;
                double fraction = x - static_cast<double>(index);
                double s = table[index] + fraction * (table[index + 1] - table[index]);
                scratch[i] += t.offset + t.amplitude * s;
            }
            break;
        }
        case SimTerm::square: {
            std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
            if (wide > 0) {
                add_periodic_avx2<SimTerm::square>(first, wide, t.cycles_per_sample, t.offset, t.amplitude, t.shape,
                                                   scratch, fresh);
                i = wide;
            }
#endif
            for (; i < count; ++i) {
                double p = phase_of(first + i, t.cycles_per_sample, 0.0);
                scratch[i] += t.offset + (p < t.shape ? t.amplitude : -t.amplitude);
            }
            break;
        }
        case SimTerm::triangle: {
            std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
            if (wide > 0) {
                add_periodic_avx2<SimTerm::triangle>(first, wide, t.cycles_per_sample, t.offset, t.amplitude, 0.0,
                                                     scratch, fresh);
                i = wide;
            }
#endif
            for (; i < count; ++i) {
                double p = phase_of(first + i, t.cycles_per_sample, 0.0);
                scratch[i] += t.offset + t.amplitude * (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
            }
            break;
        }
        case SimTerm::ramp: {
            std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
            if (wide > 0) {
                add_periodic_avx2<SimTerm::ramp>(first, wide, t.cycles_per_sample, t.offset, t.amplitude, 0.0, scratch,
                                                 fresh);
                i = wide;
            }
#endif
            for (; i < count; ++i) {
                double p = phase_of(first + i, t.cycles_per_sample, 0.0);
                scratch[i] += t.offset + t.amplitude * (2.0 * p - 1.0);
            }
            break;
        }
        case SimTerm::constant:
            for (std::size_t i = 0; i < count; ++i)
                scratch[i] += t.amplitude;
            break;
        case SimTerm::noise: {
            std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
            if (wide > 0) {
                add_noise_avx2(t.seed, first, wide, t.amplitude, scratch, fresh);
                i = wide;
            }
#endif
            for (; i < count; ++i) {
                double u = static_cast<double>(mix(t.seed + first + i) >> 11) * 0x1.0p-53; // [0, 1)
                scratch[i] += t.amplitude * (2.0 * u - 1.0);
            }
            break;
        }
        case SimTerm::steps:
            if (count - 1 > UINT64_MAX - first) { // the sample numbers wrap: as they come
                for (std::size_t i = 0; i < count; ++i) {
                    uint64_t step = (first + i) / t.every;
                    if (t.levels > 0) step %= t.levels;
                    scratch[i] += t.offset + t.amplitude * static_cast<double>(step);
                }
            } else { // the first step by division, then counted on: the same whole numbers
                uint64_t into = first % t.every;
                uint64_t step = first / t.every;
                if (t.levels > 0) step %= t.levels;
                for (std::size_t i = 0; i < count; ++i) {
                    scratch[i] += t.offset + t.amplitude * static_cast<double>(step);
                    if (++into == t.every) {
                        into = 0;
                        if (++step == t.levels) step = 0;
                    }
                }
            }
            break;
        case SimTerm::replay: {
            const std::vector<double>& values = *t.recorded;
            std::size_t size = values.size();
            std::size_t position = static_cast<std::size_t>(first % size);
            for (std::size_t i = 0; i < count; ++i) {
                scratch[i] += values[position];
                if (++position == size) position = 0;
            }
            break;
        }
        }
    }
    bool over_or_under = false;
    std::size_t i = 0;
#ifdef SIM_AVX2_KERNELS
    if (wide > 0) {
        over_or_under = store_samples_avx2(scratch, wide, out, stride);
        if (burst_.every != 0) over_or_under |= lay_bursts(burst_, first, wide, out, stride);
        i = wide;
    }
#endif
    for (; i < count; ++i) {
        double rounded = std::floor(scratch[i] + 0.5);
        if (!(rounded <= sim_overflow_value)) // also catches NaN
            rounded = sim_overflow_value;
        if (rounded < sim_underflow_value) rounded = sim_underflow_value;
        int16_t sample = static_cast<int16_t>(rounded);
        if (burst_.every != 0) {
            uint64_t k = first + i;
            if (k % burst_.every >= burst_.every - burst_.length) {
                int sign = burst_.sign != 0 ? burst_.sign : ((k / burst_.every) % 2 == 0 ? 1 : -1);
                sample = sign > 0 ? sim_overflow_value : sim_underflow_value;
            }
        }
        over_or_under |= (sample == sim_overflow_value || sample == sim_underflow_value);
        out[i * stride] = sample;
    }
    return over_or_under;
}

int16_t SimChannelGenerator::value(uint64_t k) const {
    int16_t sample = 0;
    double scratch = 0.0;
    generate(k, 1, &sample, 1, &scratch);
    return sample;
}
