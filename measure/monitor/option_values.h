#pragma once
// The values of the monitoring options, checked and taken apart:
//   --metrics [ADDRESS:]PORT   where the metrics server listens (127.0.0.1
//                              unless an address is given; IPv6 in brackets)
//   --mqtt HOST[:PORT]         the MQTT broker (port 1883 unless given)
//   --mqtt-topic PREFIX        the first levels of every topic published
// Each parser returns false with a text for the user when the value is bad.

#include <cstdint>
#include <string>
#include <string_view>

struct ListenAddress {
    std::string address = "127.0.0.1"; // numeric IPv4 or IPv6, without brackets
    uint16_t port = 0;                 // 0 only in tests: any free port
    bool ipv6 = false;
};

struct BrokerAddress {
    std::string host; // a name or a numeric address, without brackets
    uint16_t port = 1883;
};

constexpr uint16_t default_mqtt_port = 1883;
constexpr std::size_t max_topic_prefix_bytes = 200;

bool parse_listen_address(std::string_view text, ListenAddress& result, std::string& error);
bool parse_broker_address(std::string_view text, BrokerAddress& result, std::string& error);
bool parse_topic_prefix(std::string_view text, std::string& result, std::string& error);

// `name` as one topic level: '/', '+', '#' and control bytes become '_', bytes that are
// not UTF-8 U+FFFD, an empty name "_".
std::string topic_level(std::string_view name);
