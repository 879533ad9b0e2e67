// The tray on Linux: an AppIndicator, which exports a StatusNotifierItem and its menu
// (com.canonical.dbusmenu) on the session bus; with no StatusNotifier host on the bus the library
// shows an XEmbed tray icon instead. The menu is the only gesture either gives us.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <string>

#include "platform/linux/tray_host.h"
#include "platform/tray.h"

namespace lv::platform {
namespace {

constexpr int kIconSize = 32;
constexpr char kItemIdKey[] = "lv-tray-item-id";

// The id as one safe folder name: anything but letters, digits, '.', '-' and '_' becomes '_'.
std::string folder_name_for(std::string_view id) {
  std::string name(id);
  for (char& c : name) {
    if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_') c = '_';
  }
  if (name == "." || name == "..") name = "tray";
  return name;
}

// AppIndicator takes an icon name or a file path, never pixels, so the picture goes to a PNG in a
// folder of the user's runtime directory that only the user may enter. Every process of the same
// application writes the same bytes to the same file (atomically), so nothing piles up.
bool write_icon_png(std::string_view id, std::string_view rgba, std::string* path,
                    std::string* err) {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + folder_name_for(id);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    *err = "cannot create the tray icon folder " + folder + ": " + g_strerror(errno);
    return false;
  }

  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                kIconSize, kIconSize * 4);
  g_bytes_unref(bytes);
  gchar* png = nullptr;
  gsize png_size = 0;
  GError* error = nullptr;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    *err = std::string("cannot encode the tray icon: ") + error->message;
    g_error_free(error);
    return false;
  }
  *path = folder + "/tray-icon.png";
  const bool written =
      g_file_set_contents(path->c_str(), png, static_cast<gssize>(png_size), &error);
  g_free(png);
  if (!written) {
    *err = std::string("cannot write the tray icon: ") + error->message;
    g_error_free(error);
    return false;
  }
  return true;
}

class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray(const TrayOptions& options, const std::string& icon, TrayCallback callback)
      : callback_(std::move(callback)), host_watch_([this](bool shown) {
          if (host_callback_) host_callback_(shown);
        }) {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const TrayMenuLine& line : options.menu) {
      GtkWidget* item = line.separator ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(line.title.c_str());
      if (!line.separator) {
        g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(line.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&AppIndicatorTray::on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);

    // The XEmbed icon is an X11 window; elsewhere (Wayland) the library's fallback would only
    // fail, so there the StatusNotifierItem is the whole tray.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
      indicator_class->fallback = nullptr;
      indicator_class->unfallback = nullptr;
      g_type_class_unref(indicator_class);
    }
    indicator_ = app_indicator_new(options.id.c_str(), icon.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  bool shown_by_host() const override { return host_watch_.shown(); }
  void on_host_change(std::function<void(bool shown)> callback) override {
    host_callback_ = std::move(callback);
  }

  ~AppIndicatorTray() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    TrayActivation activation;
    activation.kind = TrayActivation::Kind::kMenuItem;
    activation.item_id = id != nullptr ? id : "";
    static_cast<AppIndicatorTray*>(self)->callback_(activation);
  }

  TrayCallback callback_;
  std::function<void(bool shown)> host_callback_;
  TrayHostWatch host_watch_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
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
  if (!options.icon_name.empty() &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), options.icon_name.c_str())) {
    return std::make_unique<AppIndicatorTray>(options, options.icon_name, std::move(callback));
  }
  std::string icon_path;
  if (!write_icon_png(options.id, options.icon_rgba, &icon_path, err)) return nullptr;
  return std::make_unique<AppIndicatorTray>(options, icon_path, std::move(callback));
}

}  // namespace lv::platform
