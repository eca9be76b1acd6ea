/*
 * Checks that broken contracts abort the process with a message naming the condition and the
 * reason, and that the guards built on them notice misuse. The death tests run the fatal statement
 * in a child process, so the parent's objects stay usable afterwards. The thread guards are tried
 * from short-lived threads, each joined before its result is read.
 */
#include "common/contract.h"
#include "common/write_behind.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// These hold in the Release build the tests run in, too.
TEST(ContractDeathTest, ABrokenContractSaysWhereAndWhyAndAborts) {
    const int rows = 3;
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(MEASURE_CHECK(rows > 4, "a block has rows"),
                 "contract_test.cpp:[0-9]+: contract broken: rows > 4 \\(a block has rows\\)");
    MEASURE_CHECK(rows == 3, "kept contracts cost nothing more");
}

TEST(ContractDeathTest, AThreadRoleIsPlayedByOneThreadUntilReleased) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadRole role;
    bool other_took_it = true;
    EXPECT_TRUE(role.is_mine());
    EXPECT_TRUE(role.is_mine());
    std::thread([&] { other_took_it = role.is_mine(); }).join();
    EXPECT_FALSE(other_took_it);
    role.release();
    // The first asker after a release takes the role and keeps it even once its thread has ended,
    // so this thread is then refused.
    std::thread([&] { other_took_it = role.is_mine(); }).join();
    EXPECT_TRUE(other_took_it);
    EXPECT_FALSE(role.is_mine());
}

TEST(ContractDeathTest, ARoleThatChangesHandIsNeverPlayedByTwoAtOnce) {
    // The child runs the test binary afresh instead of only forking, as threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OneAtATime role;
    { MEASURE_ONE_AT_A_TIME(role, "first"); }
    std::thread([&] { MEASURE_ONE_AT_A_TIME(role, "second, after the first"); }).join();
    EXPECT_DEATH(
        {
            MEASURE_ONE_AT_A_TIME(role, "outer");
            std::thread([&] { MEASURE_ONE_AT_A_TIME(role, "the producer while another is inside"); }).join();
        },
        "no other thread plays this role \\(the producer while another is inside\\)");
}

TEST(ContractDeathTest, WriteBehindTakesOnlyBuffersOfItsRing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The inner scope destroys the writer before its descriptor is closed.
        WriteBehind behind(fd, "/dev/null", 64);
        std::vector<char> buffer(64, 'x');
        behind.hand_over(buffer, 64);
        std::vector<char> foreign(32, 'y');
        EXPECT_DEATH(behind.hand_over(foreign, 32), "a handed-over buffer is one of the ring's size");
        behind.drain();
    }
    ::close(fd);
}

} // namespace
