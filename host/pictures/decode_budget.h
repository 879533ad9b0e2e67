// The memory budget for decodes that must hold a whole picture.
//
// Most formats are reduced as their rows arrive and need a few megabytes whatever their size.
// Some cannot be (GIF, BMP and HDR through stb_image, DDS, icon bitmaps, interlaced PNG,
// progressive JPEG's coefficients, animated WebP, TIFF layouts libtiff only reads whole): each
// such decode first takes the bytes it will hold from one budget shared by the whole process, so
// that many pictures arriving at once wait for each other instead of exhausting memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace lv {

inline constexpr uint64_t kDefaultDecodeBudgetBytes = uint64_t{512} << 20;

// A pool of bytes handed out first come, first served. Thread-safe.
class DecodeBudget {
 public:
  explicit DecodeBudget(uint64_t capacity) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Waits until `bytes` fit beside what others hold, then holds them. Requests are served in
  // the order they were made, so a large one is not starved by a stream of small ones. False at
  // once, holding nothing, when `bytes` is more than the whole capacity: such a picture could
  // never be decoded. A caller must not ask again while it holds bytes (it could wait for itself).
  bool acquire(uint64_t bytes);
  void release(uint64_t bytes);

  uint64_t capacity() const { return capacity_; }
  uint64_t held() const;
  // How many requests are waiting; for tests that must know a request is blocked.
  uint32_t waiting() const;

 private:
  const uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

// The budget of the program's own process, kDefaultDecodeBudgetBytes large. Lives in the program,
// never in the codec module, which reaches it through DecodeLimits::budget.
DecodeBudget& process_decode_budget();

// Bytes held from a budget for one decode, given back when the hold ends.
class BudgetHold {
 public:
  explicit BudgetHold(DecodeBudget* budget) : budget_(budget) {}
  ~BudgetHold() {
    if (bytes_ != 0) budget_->release(bytes_);
  }
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;

  // Takes `bytes` (once per hold); false with a reason in *err (when not null) when the picture
  // needs more than the whole budget.
  bool take(uint64_t bytes, std::string* err);

 private:
  DecodeBudget* budget_;
  uint64_t bytes_ = 0;
};

}  // namespace lv
