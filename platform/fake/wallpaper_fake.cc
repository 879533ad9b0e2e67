/*
 * Implements the in-memory wallpaper behind one mutex. Reads fail with the configured code while
 * one is set. Every setting call is recorded before its configured failure is applied.
 */
#include "platform/fake/wallpaper_fake.h"

#include <cerrno>

namespace lv::platform {

int FakeWallpaper::get_wallpaper(char16_t* buffer, uint32_t units, uint32_t* last_error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (get_error_) {
    *last_error = *get_error_;
    return 0;
  }
  // The buffer needs room for the units plus a terminator: for example, 10 stored units need
  // `units` of at least 11. Otherwise the call answers ENAMETOOLONG and writes nothing.
  if (stored_.size() + 1 > units) {
    *last_error = ENAMETOOLONG;
    return 0;
  }
  stored_.copy(buffer, stored_.size());
  buffer[stored_.size()] = 0;
  return 1;
}

int FakeWallpaper::set_wallpaper(const char16_t* path, uint32_t win_ini, uint32_t* last_error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::u16string text(path);
  // Recorded before the failure check, so failed setting calls also appear in set_calls and
  // set_flags.
  set_calls_.push_back(text);
  set_flags_.push_back(win_ini);
  if (set_error_) {
    *last_error = *set_error_;
    return 0;
  }
  stored_ = std::move(text);
  return 1;
}

void FakeWallpaper::set_stored(std::u16string units) {
  std::lock_guard<std::mutex> lock(mutex_);
  stored_ = std::move(units);
}

std::u16string FakeWallpaper::stored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_;
}

std::vector<std::u16string> FakeWallpaper::set_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_calls_;
}

std::vector<uint32_t> FakeWallpaper::set_flags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_flags_;
}

void FakeWallpaper::fail_get_with(std::optional<uint32_t> code) {
  std::lock_guard<std::mutex> lock(mutex_);
  get_error_ = code;
}

void FakeWallpaper::fail_set_with(std::optional<uint32_t> code) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_error_ = code;
}

}  // namespace lv::platform
