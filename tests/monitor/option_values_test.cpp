// The values of --metrics, --mqtt and --mqtt-topic: what is taken, what is
// refused with which text.

#include "measure/monitor/option_values.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionValues, MetricsAddress) {
    // In the refused rows the address, port and ipv6 are fillers and are not compared.
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        uint16_t port;
        bool ipv6;
    };
    const Case cases[] = {
        {"9100", true, "127.0.0.1", 9100, false},
        {"localhost:9100", true, "127.0.0.1", 9100, false},
        {"0.0.0.0:9100", true, "0.0.0.0", 9100, false},
        {"192.168.1.20:80", true, "192.168.1.20", 80, false},
        {"[::1]:9100", true, "::1", 9100, true},
        {"[::]:65535", true, "::", 65535, true},
        {"", false, "", 0, false},
        {":9100", false, "", 0, false}, // an empty address is no address
        {"9100:", false, "", 0, false},
        {"0", false, "", 0, false},
        {"65536", false, "", 0, false},
        {"127.0.0.1:91x", false, "", 0, false},
        {"127.0.0.1:+80", false, "", 0, false},
        {"::1:9100", false, "", 0, false}, // IPv6 needs brackets
        {"[::1]9100", false, "", 0, false},
        {"[127.0.0.1]:80", false, "", 0, false},
        {"myhost:9100", false, "", 0, false}, // binding takes numbers only
        {"256.1.1.1:80", false, "", 0, false},
    };
    for (const Case& c : cases) {
        ListenAddress address;
        std::string error;
        EXPECT_EQ(parse_listen_address(c.text, address, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.address, c.address) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
            EXPECT_EQ(address.ipv6, c.ipv6) << c.text;
        } else {
            // The table asks only for some text; two of the texts are checked word for word below.
            EXPECT_NE(error, "") << c.text;
        }
    }
    ListenAddress address;
    std::string error;
    // The address is valid here, so the message must be about the port; in the next call it is the
    // other way round.
    parse_listen_address("10.0.0.1:0", address, error);
    EXPECT_EQ(error, "metrics port \"0\" is not a number from 1 to 65535");
    parse_listen_address("myhost:9100", address, error);
    EXPECT_EQ(error, "metrics address \"myhost\" is not a numeric IPv4 address (IPv6 in brackets: [::1]:9100)");
}

TEST(OptionValues, BrokerAddress) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Unlike the metrics address, a broker may be a host name, and the port may be left out, which
    // gives 1883. Without brackets a second colon is refused ("a:b:c"), as it would be unclear
    // where the host ends. Brackets are for IPv6 only, so "[broker]:1883" is refused.
    const Case cases[] = {
        {"broker", true, "broker", 1883},
        {"broker.lab.example:8883", true, "broker.lab.example", 8883},
        {"127.0.0.1:1884", true, "127.0.0.1", 1884},
        {"[fe80::1]", true, "fe80::1", 1883},
        {"[::1]:1885", true, "::1", 1885},
        {"", false, "", 0},
        {":1883", false, "", 0},
        {"broker:", false, "", 0},
        {"broker:0", false, "", 0},
        {"broker:x", false, "", 0},
        {"bro ker", false, "", 0},
        {"-broker", false, "", 0},
        {"[broker]:1883", false, "", 0},
        {"a:b:c", false, "", 0},
    };
    for (const Case& c : cases) {
        BrokerAddress broker;
        std::string error;
        EXPECT_EQ(parse_broker_address(c.text, broker, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(broker.host, c.host) << c.text;
            EXPECT_EQ(broker.port, c.port) << c.text;
        } else {
            EXPECT_NE(error, "") << c.text;
        }
    }
}

TEST(OptionValues, TopicPrefix) {
    // Spaces and characters beyond ASCII are allowed. The last literal is in two pieces because a
    // hex escape takes in all hex digits that follow: "\xB0C" would be read as one number.
    const char* good[] = {"measure", "lab/room-2/unit 3",
                          ("labor/\xC2\xB0"
                           "C")};
    for (const char* text : good) {
        std::string prefix, error;
        EXPECT_TRUE(parse_topic_prefix(text, prefix, error)) << text << ": " << error;
        EXPECT_EQ(prefix, text);
    }
    struct Refused {
        std::string text;
        const char* why;
    };
    // 201 bytes is one more than the limit. The entry with the NUL gives its length, 5, or the
    // string would end at "lab". A lone \xB0 is a UTF-8 continuation byte without a lead byte, so
    // it is not valid.
    const Refused refused[] = {
        {"", "is empty"},
        {std::string(201, 'a'), "is longer than 200 bytes"},
        {"$SYS/x", "begins with '$', which brokers keep for themselves"},
        {"/lab", "begins or ends with '/'"},
        {"lab/", "begins or ends with '/'"},
        {"lab//x", "has an empty level ('//')"},
        {"lab/+", "holds a wildcard ('+' or '#')"},
        {"lab/#", "holds a wildcard ('+' or '#')"},
        {"lab\tx", "holds a control character"},
        {std::string("lab\0x", 5), "holds a control character"},
        {"lab\xB0", "is not valid UTF-8"},
    };
    for (const Refused& r : refused) {
        // Begins with a known value, to show that a refused text leaves the caller's prefix as it
        // was.
        std::string prefix = "unchanged", error;
        EXPECT_FALSE(parse_topic_prefix(r.text, prefix, error)) << r.text;
        // The refused text is quoted as it came, including control characters and a NUL, which
        // std::string carries along.
        EXPECT_EQ(error, std::string("MQTT topic prefix \"") + r.text + "\" " + r.why);
        EXPECT_EQ(prefix, "unchanged");
    }
}

TEST(OptionValues, EntryNamesBecomeOneTopicLevel) {
    EXPECT_EQ(topic_level("Temperatures"), "Temperatures");
    // '/', '+', '#' and the tab each become '_', so an entry's name can neither add a level nor
    // act as a wildcard.
    EXPECT_EQ(topic_level("a/b+c#d\te"), "a_b_c_d_e");
    // An empty name would leave an empty level in the topic, so it becomes "_".
    EXPECT_EQ(topic_level(""), "_");
    // A prefix with a bad byte is refused, but an entry's name is repaired: \xB0 becomes U+FFFD,
    // whose UTF-8 bytes are EF BF BD, and the "C" after it is kept.
    EXPECT_EQ(topic_level("\xB0"
                          "C"),
              "\xEF\xBF\xBD"
              "C");
}

} // namespace
