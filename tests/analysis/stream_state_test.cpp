// What a stream starts with: fresh counters, averages and frequencies of the
// sizes the configuration gives, and from the stream before it only what
// outlives a stream (the values, each alarm rule's last alarm and program).
#include "measure/analysis/stream_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

Configuration two_channels_and_a_print_entry() {
    Configuration config;
    config.channels.resize(3);
    config.channels[1].mav_size = 4;
    config.channels[1].mav_window = 4;
    config.channels[1].frequency_count = frequency_count_adaptive;
    config.channels[1].alarms.resize(2);
    config.channels[2].frequency_count = 3;
    config.prints.resize(1);
    return config;
}

TEST(StreamState, ANewStreamStartsFromTheConfigurationsSizes) {
    const Configuration config = two_channels_and_a_print_entry();
    const StreamState state = start_stream_state(config, StreamCarry{});
    ASSERT_EQ(state.channels.size(), 3u);
    ASSERT_EQ(state.prints.size(), 1u);
    const ChannelRun& first = state.channels[1];
    EXPECT_EQ(first.value, 0.0f);
    EXPECT_EQ(first.mav.capacity(), 4u);
    EXPECT_EQ(first.mav.count(), 0u);
    EXPECT_EQ(first.frequency_mav.capacity(), 5u); // the adaptive window starts at 5
    EXPECT_EQ(first.frequency, -1.0f);
    EXPECT_EQ(first.last_crossing, -1.0);
    EXPECT_EQ(first.alarms.size(), 2u);
    EXPECT_EQ(state.channels[2].frequency_mav.capacity(), 3u);
    EXPECT_EQ(state.channels[0].mav.capacity(), 1u); // no MAV: the average's own default
    EXPECT_EQ(state.prints[0].output_file, nullptr);
    EXPECT_EQ(state.prints[0].bytes_written, 0u);
}

TEST(StreamState, TheNextStreamKeepsValuesAndAlarmsButCountsAnew) {
    const Configuration config = two_channels_and_a_print_entry();
    StreamState first = start_stream_state(config, StreamCarry{});
    first.channels[1].value = 7.5f;
    first.channels[1].jump_count = 3;
    first.channels[1].mav.add(2.0);
    first.channels[1].frequency = 50.0f;
    first.channels[1].alarms[1].last_alarm_time = 1234;
    first.channels[1].alarms[1].skipped_starts = 2;
    first.channels[1].alarms[1].program_running = std::make_shared<std::atomic<bool>>(true);
    first.prints[0].last_print_point = 99.0;
    StreamCarry carry;
    keep_for_next_stream(first, carry);

    const StreamState next = start_stream_state(config, carry);
    const ChannelRun& channel = next.channels[1];
    EXPECT_EQ(channel.value, 7.5f);
    EXPECT_EQ(channel.jump_count, 0);
    EXPECT_EQ(channel.mav.count(), 0u);
    EXPECT_EQ(channel.frequency, -1.0f);
    EXPECT_EQ(channel.alarms[1].last_alarm_time, 1234);
    EXPECT_EQ(channel.alarms[1].skipped_starts, 0);
    // A program the last stream started and that still runs is not started again.
    ASSERT_NE(channel.alarms[1].program_running, nullptr);
    EXPECT_TRUE(channel.alarms[1].program_running->load());
    EXPECT_EQ(next.prints[0].last_print_point, 0.0);

    // A stream with a larger table (default entries for new stream channels):
    // the new entries start at 0, the old ones keep theirs.
    Configuration larger = two_channels_and_a_print_entry();
    larger.channels.resize(5);
    const StreamState wider = start_stream_state(larger, carry);
    EXPECT_EQ(wider.channels[1].value, 7.5f);
    EXPECT_EQ(wider.channels[4].value, 0.0f);
}

} // namespace
