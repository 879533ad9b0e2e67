/*
 * Keeps the in-memory wallpaper behind one mutex, so reads, settings and the test's own controls
 * may come from any threads at once. A setting is logged before any injected error is checked, so
 * failed calls still show in the call list, and only a successful one changes the stored path.
 */
#include "platform/wallpaper/wallpaper_fake.h"

namespace lv::platform {

int FakeWallpaper::get_wallpaper(std::string* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failing read returns before writing, so the caller's string keeps whatever it held.
  if (get_error_) return *get_error_;
  *path = stored_;
  return 0;
}

int FakeWallpaper::set_wallpaper(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_calls_.push_back(path);
  if (set_error_) return *set_error_;
  stored_ = path;
  return 0;
}

void FakeWallpaper::set_stored(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  stored_ = std::move(path);
}

std::string FakeWallpaper::stored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_;
}

std::vector<std::string> FakeWallpaper::set_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_calls_;
}

void FakeWallpaper::fail_get_with(std::optional<int> code) {
  std::lock_guard<std::mutex> lock(mutex_);
  get_error_ = code;
}

void FakeWallpaper::fail_set_with(std::optional<int> code) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_error_ = code;
}

}  // namespace lv::platform
