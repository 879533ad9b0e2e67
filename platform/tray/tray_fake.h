// A tray host in memory, for tests of the code above the platform layer: it keeps what a tray was
// made with and plays the user's part (choosing a menu item, clicking the icon) the way the system
// reports it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tray/tray.h"

namespace lv::platform {

class FakeTrayHost {
 public:
  FakeTrayHost();
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // Same contract as platform::create_tray; the host shows one tray at a time and must outlive it.
  std::unique_ptr<Tray> create(const TrayOptions& options, TrayCallback callback, std::string* err);
  // Makes every following create fail with this text; nullopt succeeds again.
  void fail_with(std::optional<std::string> err);

  // Whether a tray is shown now.
  bool shown() const;
  // The shown tray's options; the picture is a copy owned by the host. Only while shown().
  const TrayOptions& options() const;

  // Reports a choice of the menu item titled `title`; false when no tray is shown or no item has
  // that title.
  bool choose(std::string_view title);
  // Reports any interaction as it stands; false when no tray is shown.
  bool report(const TrayActivation& activation);

  // Plays a tray host that starts or goes away: what shown_by_host() answers from now on, told to
  // the shown tray's host-change callback when it changes. Until told otherwise a host shows it.
  void set_tray_host(bool present);

  // What a shown tray was made with; opaque outside the fake.
  struct Shown;

 private:
  std::shared_ptr<Shown> shown_;
  std::optional<std::string> failure_;
  bool tray_host_ = true;
};

}  // namespace lv::platform
