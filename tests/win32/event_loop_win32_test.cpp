// The event loop on the Win32 message queue: timers in order and cancelled
// ones never, messages posted from any thread run on the loop's thread in
// their order, and a wait that wakes for them or gives up at its time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/win32/win32_event_loop.h"

namespace kelvo {
namespace {

TEST(Win32EventLoop, TimersFireInOrderAndCancelledOnesNever) {
  Win32EventLoop loop;
  std::vector<int> fired;
  loop.StartTimer(60, [&] { fired.push_back(3); });
  loop.StartTimer(10, [&] { fired.push_back(1); });
  const auto cancelled = loop.StartTimer(30, [&] { fired.push_back(99); });
  loop.StartTimer(40, [&] { fired.push_back(2); });
  loop.CancelTimer(cancelled);
  EXPECT_TRUE(loop.RunUntil([&] { return fired.size() == 3; }, 5000));
  loop.RunUntil([] { return false; }, 100);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop.PendingTimers(), 0u);
}

TEST(Win32EventLoop, PostsRunInOrderOnTheLoopThreadWhateverThreadPosts) {
  Win32EventLoop loop;
  const auto self = std::this_thread::get_id();
  std::vector<int> ran;
  bool elsewhere = false;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      loop.Post([&, i] {
        ran.push_back(i);
        elsewhere = elsewhere || std::this_thread::get_id() != self;
      });
  });
  poster.join();
  EXPECT_TRUE(ran.empty()) << "a message ran inside Post";
  EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 100; }, 5000));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_FALSE(elsewhere);
}

TEST(Win32EventLoop, RunUntilWakesForAPostAndGivesUpAtItsTime) {
  Win32EventLoop loop;
  std::atomic<bool> flag{false};
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.Post([&] { flag = true; });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.RunUntil([&] { return flag.load(); }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  late.join();
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 200));
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(190));
}

}  // namespace
}  // namespace kelvo
