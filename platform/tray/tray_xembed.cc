#include "platform/tray/tray_xembed.h"

#include <utility>

// The status icon is the toolkit's only XEmbed tray client, kept in GTK 3 though deprecated there.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lv::platform {

XEmbedIcon::XEmbedIcon(
    GdkPixbuf* picture, const std::string& icon_name,
    std::function<void(const TrayActivation& click, const GdkEvent* event)> clicked)
    : clicked_(std::move(clicked)),
      icon_(icon_name.empty() ? gtk_status_icon_new_from_pixbuf(picture)
                              : gtk_status_icon_new_from_icon_name(icon_name.c_str())) {
  gtk_status_icon_set_visible(icon_, FALSE);
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&XEmbedIcon::on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(&XEmbedIcon::on_button), this);
}

XEmbedIcon::~XEmbedIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
}

void XEmbedIcon::set_visible(bool visible) { gtk_status_icon_set_visible(icon_, visible); }

// A double click arrives as press, release, press, double press, release: the releases are the
// clicks and the double press is the double click.
gboolean XEmbedIcon::on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self) {
  TrayActivation click;
  if (event->type == GDK_BUTTON_RELEASE && event->button == GDK_BUTTON_PRIMARY) {
    click.kind = TrayActivation::Kind::kLeftClick;
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == GDK_BUTTON_SECONDARY) {
    click.kind = TrayActivation::Kind::kRightClick;
  } else if (event->type == GDK_2BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    click.kind = TrayActivation::Kind::kDoubleClick;
  } else {
    return FALSE;
  }
  click.x = static_cast<int>(event->x_root);
  click.y = static_cast<int>(event->y_root);
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
    click.icon_width = area.width;
    click.icon_height = area.height;
  }
  static_cast<XEmbedIcon*>(self)->clicked_(click, reinterpret_cast<const GdkEvent*>(event));
  return TRUE;
}

}  // namespace lv::platform

G_GNUC_END_IGNORE_DEPRECATIONS
