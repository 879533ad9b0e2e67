// The tray on Linux: a StatusNotifier item of our own with its menu exported as a dbusmenu, for
// every StatusNotifier host (Plasma, Xfce, LXQt, swaybar, ...), and an XEmbed icon for desktops
// that have only an XEmbed tray. Which of the two shows depends on the hosts that run now; the
// XEmbed icon steps aside while a StatusNotifier host shows the item, so no desktop shows two.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/tray/tray.h"
#include "platform/tray/tray_host.h"
#include "platform/tray/tray_menu.h"
#include "platform/tray/tray_sni.h"
#include "platform/tray/tray_xembed.h"

namespace lv::platform {
namespace {

constexpr int kIconSize = 32;

GdkPixbuf* pixbuf_of(std::string_view rgba) {
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                kIconSize, kIconSize * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

class LinuxTray final : public Tray {
 public:
  LinuxTray(const TrayOptions& options, const std::string& icon_name, TrayCallback callback)
      : callback_(std::move(callback)), host_watch_([this] { hosts_changed(); }) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) g_clear_error(&error);  // no session bus: an XEmbed tray is all there is

    menu_ =
        std::make_unique<TrayMenu>(options.menu, bus_ != nullptr, [this](const std::string& id) {
          TrayActivation choice;
          choice.kind = TrayActivation::Kind::kMenuItem;
          choice.item_id = id;
          callback_(choice);
        });
    if (bus_ != nullptr) {
      StatusNotifierOptions item{
          options.id,   icon_name, kIconSize, kIconSize, rgba_to_network_argb(options.icon_rgba),
          kTrayMenuPath};
      item_ = std::make_unique<StatusNotifierItem>(
          bus_, std::move(item),
          [this](StatusNotifierRequest request, int x, int y) { on_request(request, x, y); });
      if (!item_->exported()) item_.reset();  // the path is taken: another tray in this process
    }
    // The XEmbed protocol is X11's; on Wayland the StatusNotifier item is the whole tray.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
      GdkPixbuf* picture = pixbuf_of(options.icon_rgba);
      xembed_ = std::make_unique<XEmbedIcon>(
          picture, icon_name, [this](const TrayActivation& click, const GdkEvent* event) {
            callback_(click);
            if (click.kind == TrayActivation::Kind::kRightClick) menu_->pop_up(event);
          });
      g_object_unref(picture);
    }
    shown_ = compute_shown();
    place_xembed();
  }

  ~LinuxTray() override {
    xembed_.reset();
    item_.reset();
    menu_.reset();
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  bool shown_by_host() const override { return shown_; }
  void on_host_change(std::function<void(bool shown)> callback) override {
    host_callback_ = std::move(callback);
  }

 private:
  bool by_status_notifier() const { return item_ != nullptr && host_watch_.status_notifier_host(); }
  bool compute_shown() const {
    return by_status_notifier() || (xembed_ != nullptr && host_watch_.xembed_tray());
  }
  void place_xembed() {
    if (xembed_) xembed_->set_visible(!by_status_notifier());
  }

  void hosts_changed() {
    place_xembed();
    const bool shown = compute_shown();
    if (shown == shown_) return;
    shown_ = shown;
    if (host_callback_) host_callback_(shown);
  }

  void on_request(StatusNotifierRequest request, int x, int y) {
    TrayActivation activation;
    activation.kind = request == StatusNotifierRequest::kActivate
                          ? TrayActivation::Kind::kActivate
                          : TrayActivation::Kind::kContextMenu;
    activation.x = x;
    activation.y = y;
    callback_(activation);
    if (request == StatusNotifierRequest::kContextMenu) menu_->pop_up(nullptr);
  }

  TrayCallback callback_;
  std::function<void(bool shown)> host_callback_;
  TrayHostWatch host_watch_;
  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XEmbedIcon> xembed_;
  bool shown_ = false;
};

}  // namespace

std::unique_ptr<Tray> create_tray(const TrayOptions& options, TrayCallback callback,
                                  std::string* err) {
  if (options.id.empty()) {
    *err = "the tray needs an id";
    return nullptr;
  }
  if (options.icon_rgba.size() != static_cast<size_t>(kIconSize * kIconSize * 4)) {
    *err = "the tray picture is not 32x32 RGBA (" + std::to_string(options.icon_rgba.size()) +
           " bytes)";
    return nullptr;
  }
  const bool themed =
      !options.icon_name.empty() &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), options.icon_name.c_str());
  return std::make_unique<LinuxTray>(options, themed ? options.icon_name : "", std::move(callback));
}

}  // namespace lv::platform
