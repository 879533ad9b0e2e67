/*
 * Hands out bytes from one pool by numbered tickets. acquire takes a ticket and sleeps until it is
 * served and the bytes fit. release gives bytes back and wakes every waiter. BudgetHold pairs one
 * acquire with a release when the hold ends.
 */
#include "host/pictures/decode_budget.h"

namespace lv {

bool DecodeBudget::acquire(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Refused before any ticket is taken, so an impossible request never blocks the queue.
  if (bytes > capacity_) return false;
  const uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && capacity_ - held_ >= bytes; });
  held_ += bytes;
  // Advancing serving_ lets the next ticket check whether it fits.
  ++serving_;
  // The next in line may fit too.
  changed_.notify_all();
  return true;
}

void DecodeBudget::release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes;
  }
  changed_.notify_all();
}

uint64_t DecodeBudget::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

uint32_t DecodeBudget::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tickets handed out minus tickets served: the requests not yet granted.
  return uint32_t(next_ticket_ - serving_);
}

bool BudgetHold::take(uint64_t bytes, std::string* err) {
  if (!budget_->acquire(bytes)) {
    if (err != nullptr) {
      *err = "picture needs " + std::to_string(bytes >> 20) + " MiB to decode, more than the " +
             std::to_string(budget_->capacity() >> 20) + " MiB allowed";
    }
    return false;
  }
  bytes_ = bytes;
  return true;
}

}  // namespace lv
