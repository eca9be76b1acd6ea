// The description record: what is written reads back the same, the file
// name beside a part, the clock text, and the lines a reader must refuse.
#include "common/stream_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three tests start from this record and alter a copy where they need a fault. It holds what a
// writer could easily spoil: quotes inside a name, a unit outside ASCII, and an offset too large
// for 32 bits.
StreamDescription sample_record() {
    StreamDescription record;
    record.first_block = 7;
    record.raw_data_offset = 1234567890123ULL;
    record.continued = true;
    record.unit_start_us = 1798977671259741;
    record.time_zone = "CET";
    record.utc_offset_s = 3600;
    // The degree sign and the C are separate literals because a hex escape takes every hex digit
    // that follows: "\xB0C" would be one escape, not two characters.
    record.channels = {{1, "pressure \"p\"", "mbar"},
                       {8, "temperature",
                        "\xC2\xB0"
                        "C"}};
    record.interval_asked_us = 100.0;
    record.interval_granted_us = 99.5;
    record.block_asked_us = 100000;
    record.block_granted_us = 99000;
    record.raw_data_mode = 1;
    record.version = "1.2";
    record.simulated = true;
    return record;
}

TEST(StreamDescription, RecordReadsBackAsWrittenOnOneLine) {
    const StreamDescription written = sample_record();
    const std::string line = description_line(written);
    ASSERT_EQ(line.back(), '\n');
    // The first line feed is also the last character, so a record never spreads over two lines and
    // a file of records can be split at line feeds.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    StreamDescription read;
    std::string why;
    ASSERT_EQ(read_description_line(line.substr(0, line.size() - 1), read, why), DescriptionRead::ok) << why;
    EXPECT_EQ(read.first_block, 7);
    EXPECT_EQ(read.raw_data_offset, 1234567890123ULL);
    EXPECT_TRUE(read.continued);
    EXPECT_EQ(read.unit_start_us, written.unit_start_us);
    EXPECT_EQ(read.time_zone, "CET");
    EXPECT_EQ(read.utc_offset_s, 3600);
    ASSERT_EQ(read.channels.size(), 2u);
    EXPECT_EQ(read.channels[0].name, "pressure \"p\"");
    EXPECT_EQ(read.channels[1].channel, 8);
    EXPECT_EQ(read.channels[1].unit,
              "\xC2\xB0"
              "C");
    EXPECT_EQ(read.interval_granted_us, 99.5);
    EXPECT_EQ(read.block_granted_us, 99000);
    EXPECT_EQ(read.raw_data_mode, 1);
    EXPECT_EQ(read.version, "1.2");
    EXPECT_TRUE(read.simulated);
    // For people reading the file, the start by the clock stands beside the number.
    EXPECT_NE(line.find("\"unit_start_utc\":\"2027-01-03T12:01:11.259741Z\""), std::string::npos) << line;
}

TEST(StreamDescription, NameThatIsNoUtf8StillGivesAReadableLine) {
    StreamDescription record = sample_record();
    record.channels[1].unit =
        "\xB0"
        "C"; // Latin-1 degree sign
    StreamDescription read;
    std::string why;
    const std::string line = description_line(record);
    // Here the line goes in with its line feed still on, while the round trip above cuts it off;
    // the reader takes both.
    ASSERT_EQ(read_description_line(line, read, why), DescriptionRead::ok) << why;
    // The single Latin-1 byte comes back as the three bytes of U+FFFD, the replacement character,
    // and the C after it is kept.
    EXPECT_EQ(read.channels[1].unit,
              "\xEF\xBF\xBD"
              "C");
}

// Each bad line is a good one with one edit. The searched texts have no blank after the colon, so
// they also depend on the compact form of the writer: if a search found nothing, replace would
// throw std::out_of_range.
TEST(StreamDescription, DamagedAndNewerLinesAreRefused) {
    const std::string good = description_line(sample_record());
    std::string no_channels = good;
    no_channels.replace(no_channels.find("\"channels\""), 10, "\"chanels\"");
    std::string text_index = good;
    text_index.replace(text_index.find("\"first_block\":7"), 15, "\"first_block\":\"7\"");
    std::string newer = good;
    // Only the format number changes, so the answer "newer" cannot come from damage elsewhere in
    // the line.
    newer.replace(newer.find("\"format\":1"), 10, "\"format\":2");
    const struct {
        std::string line;
        DescriptionRead expected;
    } cases[] = {
        {good.substr(0, good.size() / 2), DescriptionRead::damaged}, // cut short
        {"", DescriptionRead::damaged},
        {"[1,2]", DescriptionRead::damaged},
        {no_channels, DescriptionRead::damaged},
        {text_index, DescriptionRead::damaged},
        {newer, DescriptionRead::newer},
    };
    for (const auto& c : cases) {
        StreamDescription read;
        std::string why;
        EXPECT_EQ(read_description_line(c.line, read, why), c.expected) << c.line;
        // The reason must be filled in for each refusal, even for an empty line.
        EXPECT_FALSE(why.empty()) << c.line;
    }
}

TEST(StreamDescription, FileNameBesideThePartAndClockText) {
    EXPECT_EQ(description_file_name("d/rec.txt"), "d/rec.txt.json");
    // The compression ending is dropped before .json is added, but .txt stays, so a part has the
    // same description name before and after it is compressed.
    EXPECT_EQ(description_file_name("rec_20240115_140305.txt.zst"), "rec_20240115_140305.txt.json");
    EXPECT_EQ(description_file_name("rec"), "rec.json");
    EXPECT_EQ(iso_utc_text(0), "1970-01-01T00:00:00.000000Z");
    // One microsecond before the epoch has to round down to second -1 with 999999 microseconds;
    // division towards zero would give second 0 and a negative fraction.
    EXPECT_EQ(iso_utc_text(-1), "1969-12-31T23:59:59.999999Z");
    // The year 2000 is divisible by 400 and so has a 29 February.
    EXPECT_EQ(iso_utc_text(951782400000001), "2000-02-29T00:00:00.000001Z");
}

} // namespace
