#include "host/pictures/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lv {
namespace {

// Waits (without a fixed sleep before asserting) until `budget` has `count` requests queued.
void wait_for_waiting(const DecodeBudget& budget, uint32_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (budget.waiting() < count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  ASSERT_EQ(budget.waiting(), count);
}

TEST(DecodeBudget, RefusesAtOnceWhatCouldNeverFit) {
  DecodeBudget budget(100);
  ASSERT_TRUE(budget.acquire(60));
  std::string err;
  BudgetHold too_big(&budget);
  EXPECT_FALSE(too_big.take(101 << 20, &err));  // refused although 40 are free and it is alone
  EXPECT_NE(err.find("more than the"), std::string::npos) << err;
  EXPECT_EQ(budget.held(), 60u);
  EXPECT_EQ(budget.waiting(), 0u);
  budget.release(60);
  {
    BudgetHold all(&budget);
    EXPECT_TRUE(all.take(100, nullptr));  // the whole budget is allowed
    EXPECT_EQ(budget.held(), 100u);
  }
  EXPECT_EQ(budget.held(), 0u);  // given back when the hold ends
}

TEST(DecodeBudget, WaitsForRoomInTheOrderAsked) {
  DecodeBudget budget(100);
  ASSERT_TRUE(budget.acquire(70));
  std::atomic<int> order{0};
  std::atomic<int> big_at{0};
  std::atomic<int> small_at{0};
  std::thread big([&] {
    budget.acquire(80);
    big_at = ++order;
    budget.release(80);
  });
  wait_for_waiting(budget, 1);
  // 20 would fit now, but the 80 asked first: it must not be passed.
  std::thread small([&] {
    budget.acquire(20);
    small_at = ++order;
    budget.release(20);
  });
  wait_for_waiting(budget, 2);
  EXPECT_EQ(order.load(), 0);
  budget.release(70);
  big.join();
  small.join();
  EXPECT_EQ(big_at.load(), 1);
  EXPECT_EQ(small_at.load(), 2);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace lv
