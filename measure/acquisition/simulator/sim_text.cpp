/*
 * Trims, splits and converts pieces of the specification text. The number parsers share one
 * scheme: copy the trimmed view into a std::string, because the C conversion functions need a
 * terminating null, convert, and accept only if the whole copy was consumed without a range error.
 * The output is written only on success, so a caller's default survives a bad text.
 */
#include "measure/acquisition/simulator/sim_text.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

std::string_view sim_trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> sim_split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is pushed too; empty text
    // therefore gives one empty piece. "a,b(c,d),e" splits into "a", "b(c,d)" and "e". A stray ')'
    // is ignored, while an unclosed '(' keeps the rest in one piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i] == separator && depth == 0)) {
            pieces.push_back(sim_trim(text.substr(start, i - start)));
            start = i + 1;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && depth > 0) {
            --depth;
        }
    }
    return pieces;
}

bool sim_parse_double(std::string_view text, double& value) {
    std::string copy(sim_trim(text));
    if (copy.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(copy.c_str(), &end);
    // The end test refuses trailing characters such as "5x"; errno was cleared first because
    // strtod sets it but does not reset it.
    if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

// Hexadecimal with a 0x prefix, decimal otherwise (a leading 0 is not octal).
static int number_base(const std::string& text) {
    std::size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A bare "0x" also selects base 16; the conversion then stops at the 'x' and the caller's end
    // test refuses it.
    bool hex = text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    return hex ? 16 : 10;
}

bool sim_parse_unsigned(std::string_view text, uint64_t& value) {
    std::string copy(sim_trim(text));
    // strtoull accepts a minus sign and wraps, turning "-1" into the largest value, so signs are
    // refused beforehand.
    if (copy.empty() || copy[0] == '-' || copy[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(copy.c_str(), &end, number_base(copy));
    if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

bool sim_parse_int32(std::string_view text, int32_t& value) {
    std::string copy(sim_trim(text));
    if (copy.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(copy.c_str(), &end, number_base(copy));
    // long long also holds values outside 32 bits, such as 3000000000, so the range is tested
    // before the cast.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}
