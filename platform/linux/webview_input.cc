#include "platform/linux/webview_input.h"

namespace lv::platform {
namespace {

constexpr char kInputKey[] = "lv-user-input";

// Connected before the engine's own handlers (GTK runs them last), so a press is counted before
// the page can see it; returning FALSE lets the engine have it as usual.
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  // A double click also sends a press of its own first: count that one only.
  if (event->type == GDK_BUTTON_PRESS)
    static_cast<std::shared_ptr<UserInput>*>(data)->get()->press();
  return FALSE;
}

gboolean on_key(GtkWidget*, GdkEventKey*, gpointer data) {
  static_cast<std::shared_ptr<UserInput>*>(data)->get()->press();
  return FALSE;
}

gboolean on_touch(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->type == GDK_TOUCH_BEGIN)
    static_cast<std::shared_ptr<UserInput>*>(data)->get()->press();
  return FALSE;
}

std::shared_ptr<UserInput>* holder_of(WebKitWebView* view) {
  auto* holder =
      static_cast<std::shared_ptr<UserInput>*>(g_object_get_data(G_OBJECT(view), kInputKey));
  if (holder == nullptr) {
    holder = new std::shared_ptr<UserInput>(std::make_shared<UserInput>());
    g_object_set_data_full(
        G_OBJECT(view), kInputKey, holder,
        +[](gpointer data) { delete static_cast<std::shared_ptr<UserInput>*>(data); });
  }
  return holder;
}

}  // namespace

void watch_user_input(WebKitWebView* view) {
  std::shared_ptr<UserInput>* holder = holder_of(view);
  gtk_widget_add_events(GTK_WIDGET(view),
                        GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_TOUCH_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), holder);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), holder);
  g_signal_connect(view, "touch-event", G_CALLBACK(on_touch), holder);
}

std::shared_ptr<UserInput> user_input_of(WebKitWebView* view) { return *holder_of(view); }

}  // namespace lv::platform
