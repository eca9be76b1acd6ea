/*
 * Checks the texts of the monitoring options and turns them into the values the program works
 * with. Both address parsers share split_host_port, which only cuts the text into views of host
 * and port; parse_port, is_numeric and is_host_name then judge the parts. A parser writes its
 * result as the last step, so on failure the caller's result keeps its old value and only the
 * error text is set.
 */
#include "measure/monitor/option_values.h"

#include "measure/monitor/text_escape.h"

#include <arpa/inet.h>
#include <charconv>

namespace {

std::string quoted(std::string_view text) {
    std::string result(1, '"');
    result.append(text);
    result.push_back('"');
    return result;
}

// A port of 1 to 65535, digits only.
bool parse_port(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign here and stops at the first character that is not a digit, so the
    // comparison with the text's end is what refuses "80x". The value is tested before the cast,
    // since 65537 would otherwise become port 1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Splits "host:port", "[v6]:port", "host" or "[v6]"; false for a malformed text.
bool split_host_port(std::string_view text, std::string_view& host, std::string_view& port, bool& bracketed) {
    bracketed = !text.empty() && text.front() == '[';
    if (bracketed) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        // For "[::1]:9100" close is 4, so host is the 3 characters "::1" and rest is ":9100". "[]"
        // gives an empty host and still returns true; both callers refuse it.
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) {
            port = {};
            return true;
        }
        if (rest.front() != ':') return false;
        port = rest.substr(1);
        return !port.empty();
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        host = text;
        port = {};
        return true;
    }
    // First and last colon differ when there are several, as in "::1:9100", where address and port
    // cannot be told apart.
    if (text.find(':') != colon) return false; // a bare IPv6 address needs brackets
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return !port.empty();
}

bool is_numeric(std::string_view text, bool ipv6) {
    unsigned char binary[16];
    // inet_pton needs a terminated string, which a view does not promise, hence the copy. The 16
    // bytes hold an IPv6 address, the longer of the two kinds.
    return inet_pton(ipv6 ? AF_INET6 : AF_INET, std::string(text).c_str(), binary) == 1;
}

// Dotted IPv4 addresses pass too, since digits and dots are allowed; parse_broker_address relies
// on that for a host without brackets.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    for (char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed) return false;
    }
    return text.front() != '-' && text.front() != '.';
}

} // namespace

bool parse_listen_address(std::string_view text, ListenAddress& result, std::string& error) {
    std::string_view host, port;
    bool bracketed = false;
    const bool only_port = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (only_port) {
        host = {};
        port = text;
    } else if (!split_host_port(text, host, port, bracketed) || port.empty() || host.empty()) {
        error = std::string("metrics address ") + quoted(text) + " is not ADDRESS:PORT or PORT";
        return false;
    }
    ListenAddress parsed;
    if (!parse_port(port, parsed.port)) {
        error = std::string("metrics port ") + quoted(port) + " is not a number from 1 to 65535";
        return false;
    }
    if (host == "localhost") host = {};
    if (!host.empty()) {
        parsed.ipv6 = bracketed;
        if (!is_numeric(host, parsed.ipv6)) {
            error = std::string("metrics address ") + quoted(host) + " is not a numeric " +
                    (bracketed ? "IPv6" : "IPv4") + " address (IPv6 in brackets: [::1]:9100)";
            return false;
        }
        parsed.address = std::string(host);
    }
    result = parsed;
    return true;
}

bool parse_broker_address(std::string_view text, BrokerAddress& result, std::string& error) {
    std::string_view host, port;
    bool bracketed = false;
    if (!split_host_port(text, host, port, bracketed) || host.empty()) {
        error = std::string("MQTT broker ") + quoted(text) + " is not HOST:PORT or HOST";
        return false;
    }
    BrokerAddress parsed;
    // An empty port means none was given, so the default of BrokerAddress stays; "host:" does not
    // get this far, as split_host_port refuses it.
    if (!port.empty() && !parse_port(port, parsed.port)) {
        error = std::string("MQTT port ") + quoted(port) + " is not a number from 1 to 65535";
        return false;
    }
    if (bracketed ? !is_numeric(host, true) : !is_host_name(host)) {
        error = std::string("MQTT broker ") + quoted(host) + " is not a host name or address";
        return false;
    }
    parsed.host = std::string(host);
    result = parsed;
    return true;
}

bool parse_topic_prefix(std::string_view text, std::string& result, std::string& error) {
    const auto refuse = [&](const char* why) {
        error = std::string("MQTT topic prefix ") + quoted(text) + " " + why;
        return false;
    };
    if (text.empty()) return refuse("is empty");
    if (text.size() > max_topic_prefix_bytes) return refuse("is longer than 200 bytes");
    if (text.front() == '$') return refuse("begins with '$', which brokers keep for themselves");
    if (text.front() == '/' || text.back() == '/') return refuse("begins or ends with '/'");
    if (text.find("//") != std::string_view::npos) return refuse("has an empty level ('//')");
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '+' || c == '#') return refuse("holds a wildcard ('+' or '#')");
        if (c < 0x20 || c == 0x7F) return refuse("holds a control character");
        if (c >= 0x80) {
            // Steps over the whole sequence: with length 3 at index 5, at becomes 7 and the loop
            // goes on at 8, so the bytes inside a sequence are not tested as the start of another.
            const std::size_t length = text_escape_detail::utf8_sequence(text.substr(at));
            if (length == 0) return refuse("is not valid UTF-8");
            at += length - 1;
        }
    }
    result = std::string(text);
    return true;
}

std::string topic_level(std::string_view name) {
    std::string level;
    level.reserve(name.size());
    append_topic_level(level, name);
    return level;
}
