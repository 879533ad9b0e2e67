/*
 * Keeps the shown tray's state in one shared Shown record that both the host and the FakeTray
 * handle point to: create fills it, and choose, report and set_tray_host deliver to its callbacks.
 * The handle's destructor clears the host's record only when it is still the one that handle made,
 * so after a later create has replaced it, an older handle going away leaves the newer tray shown.
 */
#include "platform/tray/tray_fake.h"

#include <functional>

namespace lv::platform {

struct FakeTrayHost::Shown {
  TrayOptions options;
  std::string icon;
  TrayCallback callback;
  std::function<void(bool shown)> host_callback;
};

namespace {

// Answers from its host and takes itself off the host when it goes.
class FakeTray final : public Tray {
 public:
  // tray_host_ refers to the host's own flag, so shown_by_host() follows set_tray_host as it
  // changes; the host must outlive the tray.
  FakeTray(const bool& tray_host, std::shared_ptr<FakeTrayHost::Shown> shown,
           std::function<void()> take_down)
      : tray_host_(tray_host), shown_(std::move(shown)), take_down_(std::move(take_down)) {}
  ~FakeTray() override { take_down_(); }

  bool shown_by_host() const override { return tray_host_; }
  void on_host_change(std::function<void(bool shown)> callback) override {
    shown_->host_callback = std::move(callback);
  }

 private:
  const bool& tray_host_;
  std::shared_ptr<FakeTrayHost::Shown> shown_;
  std::function<void()> take_down_;
};

}  // namespace

FakeTrayHost::FakeTrayHost() = default;
FakeTrayHost::~FakeTrayHost() = default;

std::unique_ptr<Tray> FakeTrayHost::create(const TrayOptions& options, TrayCallback callback,
                                           std::string* err) {
  if (failure_) {
    *err = *failure_;
    return nullptr;
  }
  auto shown = std::make_shared<Shown>();
  // The picture is copied into the record and the options' string_view is pointed at that copy, so
  // options() stays valid after the caller's bytes are gone.
  shown->icon.assign(options.icon_rgba);
  shown->options = options;
  shown->options.icon_rgba = shown->icon;
  shown->callback = std::move(callback);
  shown_ = shown;
  // The take-down compares records by identity without the lambda owning one itself.
  std::weak_ptr<Shown> made = shown;
  return std::make_unique<FakeTray>(tray_host_, shown, [this, made] {
    if (shown_ == made.lock()) shown_.reset();
  });
}

void FakeTrayHost::fail_with(std::optional<std::string> err) { failure_ = std::move(err); }

bool FakeTrayHost::shown() const { return shown_ != nullptr; }

const TrayOptions& FakeTrayHost::options() const { return shown_->options; }

bool FakeTrayHost::choose(std::string_view title) {
  if (!shown_) return false;
  for (const TrayMenuLine& line : shown_->options.menu) {
    if (!line.separator && line.title == title) {
      return report(TrayActivation{TrayActivation::Kind::kMenuItem, line.id});
    }
  }
  return false;
}

bool FakeTrayHost::report(const TrayActivation& activation) {
  if (!shown_) return false;
  // The callback may take the tray down; keep what it runs on alive until it returns.
  std::shared_ptr<Shown> keep = shown_;
  keep->callback(activation);
  return true;
}

void FakeTrayHost::set_tray_host(bool present) {
  if (tray_host_ == present) return;
  tray_host_ = present;
  if (shown_ && shown_->host_callback) {
    std::shared_ptr<Shown> keep = shown_;
    keep->host_callback(present);
  }
}

}  // namespace lv::platform
