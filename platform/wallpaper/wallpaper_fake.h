// A wallpaper that lives in memory, for tests of the code above the platform layer. It behaves like
// the real one (the path round-trips, whatever its length) and can be told to fail a call with a
// chosen errno value or to hand back any bytes, ones that are not text included.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper.h"

namespace lv::platform {

class FakeWallpaper : public WallpaperSystem {
 public:
  int get_wallpaper(std::string* path) override;
  int set_wallpaper(const std::string& path) override;

  // The path the next reads find, as the desktop would hold it.
  void set_stored(std::string path);
  std::string stored() const;
  // Every setting call's path, in order.
  std::vector<std::string> set_calls() const;
  // Makes every following read or setting fail with this errno value; nullopt succeeds again.
  void fail_get_with(std::optional<int> code);
  void fail_set_with(std::optional<int> code);

 private:
  mutable std::mutex mutex_;
  std::string stored_;
  std::vector<std::string> set_calls_;
  std::optional<int> get_error_;
  std::optional<int> set_error_;
};

}  // namespace lv::platform
