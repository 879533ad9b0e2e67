// A wallpaper that lives in memory, for tests of the code above the platform layer. It behaves like
// the real one (the path round-trips, a read fills the caller's buffer) and can be told to fail a
// call with a chosen system error code or to hand back any UTF-16 units, broken ones included.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper.h"

namespace lv::platform {

class FakeWallpaper : public WallpaperSystem {
 public:
  int get_wallpaper(char16_t* buffer, uint32_t units, uint32_t* last_error) override;
  int set_wallpaper(const char16_t* path, uint32_t win_ini, uint32_t* last_error) override;

  // The units the next reads find (as the system would hold them), without a terminator.
  void set_stored(std::u16string units);
  std::u16string stored() const;
  // Every setting call's path, in order, and the win_ini it carried.
  std::vector<std::u16string> set_calls() const;
  std::vector<uint32_t> set_flags() const;
  // Makes every following read or setting answer 0 with this code; nullopt succeeds again.
  void fail_get_with(std::optional<uint32_t> code);
  void fail_set_with(std::optional<uint32_t> code);

 private:
  mutable std::mutex mutex_;
  std::u16string stored_;
  std::vector<std::u16string> set_calls_;
  std::vector<uint32_t> set_flags_;
  std::optional<uint32_t> get_error_;
  std::optional<uint32_t> set_error_;
};

}  // namespace lv::platform
