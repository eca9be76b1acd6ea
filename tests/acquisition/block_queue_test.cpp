// The block pool between the two worker threads: hand-out order, recycling,
// the bound, re-configuration and a real two-thread hand-over.
#include "measure/acquisition/block_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

const int32_t two_channels[] = {1, 8};

TEST(BlockQueue, FirstConfigureMakesTheBoundAndHandsOutInCreationOrder) {
    BlockQueue queue;
    EXPECT_EQ(queue.channel_list[0], 0); // no channels before the first stream
    ASSERT_EQ(queue.configure({2, two_channels, 2000, queue_mode::keep_count, 50000, 100}), 100);
    EXPECT_EQ(queue.channel_list[0], 1);
    EXPECT_EQ(queue.channel_list[1], 8);
    EXPECT_EQ(queue.channel_list[2], 0);
    EXPECT_EQ(queue.jump_thresholds[5].load(), 2139062143);
    RawBlock* first = queue.take_free_block();
    RawBlock* second = queue.take_free_block();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second->serial(), first->serial() + 1);
    EXPECT_EQ(first->capacity(), 2000);
    EXPECT_EQ(first->buffer_capacity(), 2100);
    EXPECT_EQ(first->get_state(), block_state::empty);
}

TEST(BlockQueue, FilledBlocksComeInHandOutOrderAndDoneOnesAreRecycled) {
    BlockQueue queue;
    queue.configure({1, two_channels, 10, queue_mode::keep_count, 3, 3});
    RawBlock* a = queue.take_free_block();
    RawBlock* b = queue.take_free_block();
    RawBlock* c = queue.take_free_block();
    EXPECT_EQ(queue.take_free_block(), nullptr); // the bound is reached
    EXPECT_EQ(queue.next_filled_block(), nullptr);
    c->fill(0.2, 0.3, 1, 3);
    b->fill(0.1, 0.2, 1, 2);
    EXPECT_EQ(queue.next_filled_block(), b); // handed out before c
    a->give_back_unfilled();                 // a fetch that gave nothing
    b->give_back();
    EXPECT_EQ(queue.next_filled_block(), c);
    EXPECT_EQ(queue.take_free_block(), a); // recycled in the order met
    a->fill(0.3, 0.4, 1, 4);               // the measurement thread fills what it took
    EXPECT_EQ(queue.take_free_block(), b);
    EXPECT_EQ(queue.free_count(), 0);
    EXPECT_EQ(queue.in_use_count(), 3);
}

TEST(BlockQueue, ReconfigureResetsBlocksAndReplacesThoseTooSmallForTheStream) {
    BlockQueue queue;
    queue.configure({2, two_channels, 2000, queue_mode::keep_count, 100, 100});
    RawBlock* used = queue.take_free_block();
    used->fill(0.0, 0.1, 5, 1);
    const int32_t old_serial = used->serial();

    // Fewer samples per block: the blocks stay, reset, with their capacity.
    const int32_t one_channel[] = {4};
    EXPECT_EQ(queue.configure({1, one_channel, 1000, queue_mode::keep_count, 100, 100}), 100);
    RawBlock* again = queue.take_free_block();
    EXPECT_EQ(again->capacity(), 2000);
    EXPECT_EQ(again->channels(), 1);
    EXPECT_EQ(again->get_state(), block_state::empty);
    EXPECT_EQ(again->running_index(), -1);
    EXPECT_LE(again->serial(), old_serial + 99);

    // More samples per block: every block is made anew, large enough.
    EXPECT_EQ(queue.configure({2, two_channels, 5000, queue_mode::keep_count, 100, 100}), 100);
    RawBlock* fresh = queue.take_free_block();
    EXPECT_EQ(fresh->capacity(), 5000);
    EXPECT_GT(fresh->serial(), old_serial + 99);

    queue.release_all();
    EXPECT_EQ(queue.free_count() + queue.in_use_count(), 0);
}

TEST(BlockQueue, ConfigureWithTooManyChannelsKeepsTheListAndThresholds) {
    BlockQueue queue;
    queue.configure({2, two_channels, 100, queue_mode::keep_count, 1, 1});
    queue.jump_thresholds[0] = 7;
    const int32_t eleven[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
    queue.configure({11, eleven, 100, queue_mode::keep_count, 1, 1});
    EXPECT_EQ(queue.channel_list[1], 8);
    EXPECT_EQ(queue.jump_thresholds[0].load(), 7);
}

// The producer as the measurement thread plays it: blocks 1 to `total`,
// each taken when one is free and handed to `fill` with its index.
template <typename Fill>
void produce(BlockQueue& queue, int total, Fill fill) {
    for (int index = 1; index <= total;) {
        RawBlock* block = queue.take_free_block();
        if (block == nullptr) {
            std::this_thread::yield();
            continue;
        }
        fill(*block, index);
        ++index;
    }
}

// A producer and a consumer on two threads, as the worker threads use the
// queue: every block arrives once, in order, with the samples written before
// it was published. The consumer gives blocks back slowly enough that the
// producer finds the pool empty at times.
TEST(BlockQueue, TwoThreadsHandBlocksOverInOrderWithoutCopying) {
    BlockQueue queue;
    const int32_t channels[] = {1, 2, 3};
    constexpr int rows = 50;
    constexpr int total_blocks = 2000;
    queue.configure({3, channels, rows * 3, queue_mode::keep_count, 8, 8});

    std::thread producer([&] {
        produce(queue, total_blocks, [&](RawBlock& block, int index) {
            for (int i = 0; i < rows * 3; ++i) {
                block.samples()[static_cast<std::size_t>(i)] = static_cast<int16_t>(index + i);
            }
            block.fill(index - 1.0, index, rows, index);
        });
    });
    int expected = 1;
    bool order_kept = true;
    bool samples_seen = true;
    while (expected <= total_blocks) {
        RawBlock* block = queue.next_filled_block();
        if (block == nullptr) {
            std::this_thread::yield();
            continue;
        }
        order_kept = order_kept && block->running_index() == expected && block->start_time() == expected - 1.0;
        for (int i = 0; i < rows * 3; ++i) {
            samples_seen =
                samples_seen && block->samples()[static_cast<std::size_t>(i)] == static_cast<int16_t>(expected + i);
        }
        block->give_back();
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(order_kept);
    EXPECT_TRUE(samples_seen);
    EXPECT_LE(queue.free_count() + queue.in_use_count(), 8);
}

// The consumer asleep until a block comes, as the analysis thread of a
// slow stream: every hand-over wakes it and none is missed (a lost wake-up
// would hang here for ten minutes), and a stop wakes it too.
TEST(BlockQueue, AHandOverOrAStopEndsTheConsumersWait) {
    BlockQueue queue;
    RunState state;
    state.set_run_state(run_streaming);
    const int32_t channels[] = {1};
    queue.configure({1, channels, 1, queue_mode::keep_count, 4, 4});
    constexpr int total_blocks = 2000;
    std::thread producer([&] {
        produce(queue, total_blocks, [&](RawBlock& block, int index) {
            block.samples()[0] = static_cast<int16_t>(index);
            block.fill(index - 1.0, index, 1, index);
            queue.handed_over(state);
        });
    });
    int expected = 1;
    bool order_kept = true;
    while (expected <= total_blocks) {
        const uint64_t seen = queue.hand_overs();
        while (RawBlock* block = queue.next_filled_block()) {
            order_kept = order_kept && block->running_index() == expected && block->samples()[0] == expected;
            block->give_back();
            ++expected;
        }
        if (expected <= total_blocks) {
            ASSERT_TRUE(queue.wait_for_hand_over(state, seen, 600000));
        }
    }
    producer.join();
    EXPECT_TRUE(order_kept);

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.set_run_state(run_stopped);
    });
    EXPECT_TRUE(queue.wait_for_hand_over(state, queue.hand_overs(), 600000));
    stopper.join();
}

// Each change of hand checks the state it starts from, in every build.
TEST(BlockQueueDeathTest, AChangeOfHandFromTheWrongStateIsCaught) {
    BlockQueue queue;
    queue.configure({1, two_channels, 10, queue_mode::keep_count, 2, 2});
    RawBlock* taken = queue.take_free_block();
    EXPECT_DEATH(taken->give_back(), "contract broken: .*changes hand only from the state"); // not filled yet
    EXPECT_DEATH(taken->fill(0.0, 0.1, 11, 1), "a fill fits the block");                     // 11 samples in 10
    taken->fill(0.0, 0.1, 1, 1);
    EXPECT_DEATH(taken->fill(0.1, 0.2, 1, 2), "changes hand only from the state"); // filled twice
    EXPECT_DEATH(taken->give_back_unfilled(), "changes hand only from the state"); // filled: the analysis thread's
}

// A stream has one measurement thread and one analysis thread; the next
// stream (configure) may have new ones.
TEST(BlockQueueDeathTest, EachSideOfTheQueueHasOneThreadPerStream) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BlockQueue queue;
    queue.configure({1, two_channels, 10, queue_mode::keep_count, 2, 2});
    std::thread([&] { queue.take_free_block()->fill(0.0, 0.1, 1, 1); }).join();
    std::thread([&] { ASSERT_NE(queue.next_filled_block(), nullptr); }).join();
    EXPECT_DEATH(queue.take_free_block(), "one thread of a stream takes free blocks");
    EXPECT_DEATH(queue.next_filled_block(), "one thread of a stream takes filled blocks");

    queue.configure({1, two_channels, 10, queue_mode::keep_count, 2, 2});
    EXPECT_NE(queue.take_free_block(), nullptr);
    EXPECT_EQ(queue.next_filled_block(), nullptr);
}

} // namespace
