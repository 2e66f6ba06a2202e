// SPDX-License-Identifier: MIT
// The test waits themselves: a wait for a state that can no longer come ends at once, not at its limit.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support/wait_until.h"

namespace bw::test {
namespace {

using namespace std::chrono_literals;

TEST(WaitUntilUnless, EndsHowTheStateSays)
{
    struct Case
    {
        const char *name;
        bool reached;
        bool wrong;
        WaitEnd expected;
    };

    const Case cases[] = {
        {"reached", true, false, WaitEnd::Reached},
        {"reached and wrong counts as reached", true, true, WaitEnd::Reached},
        {"wrong", false, true, WaitEnd::WrongState},
        {"neither", false, false, WaitEnd::TimedOut},
    };
    for (const Case &c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const WaitEnd end = waitUntilUnless([&] { return c.reached; }, [&] { return c.wrong; }, 200ms);
        EXPECT_EQ(end, c.expected) << c.name;
        if (c.expected != WaitEnd::TimedOut) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << c.name;
        }
    }
}

TEST(WaitUntilUnless, ALaterWrongStateEndsTheWaitWhenItComes)
{
    std::atomic<bool> wrong{false};
    std::jthread setter([&] {
        std::this_thread::sleep_for(20ms);
        wrong = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitUntilUnless([] { return false; }, [&] { return wrong.load(); }, 60s), WaitEnd::WrongState);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

class WaitStatusTest : public EngineTest
{};

// A refused login is final: waiting for "Finished" after it fails at once and names the status.
TEST_F(WaitStatusTest, AFinalWrongStatusEndsTheWaitAtOnce)
{
    const auto id = queue.addItem("ftp://user:wrong@127.0.0.1:1/f.bin", "/nowhere/f.bin");
    ASSERT_NE(id, 0);
    std::jthread worker([&] {
        std::this_thread::sleep_for(20ms);
        queue.setStatus(id, core::ItemStatus::StatusInvalidPassword);
    });
    const auto start = std::chrono::steady_clock::now();
    const ::testing::AssertionResult result = waitStatus(id, core::ItemStatus::StatusFinished, 60s);
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_NE(std::string(result.message()).find("ended Invalid password"), std::string::npos)
        << result.message();
}

// A failure a retry may mend does not end the wait: the item goes on to the awaited status.
TEST_F(WaitStatusTest, ARetryableFailureKeepsWaiting)
{
    const auto id = queue.addItem("ftp://127.0.0.1:1/f.bin", "/nowhere/f.bin");
    ASSERT_NE(id, 0);
    queue.setStatus(id, core::ItemStatus::StatusTransferFailed);
    std::jthread worker([&] {
        std::this_thread::sleep_for(20ms);
        queue.setStatus(id, core::ItemStatus::StatusFinished);
    });
    EXPECT_TRUE(waitStatus(id, core::ItemStatus::StatusFinished, 60s));
}

} // namespace
} // namespace bw::test
