/* The comparison program of the start-up benchmark: a frameless 900x600 GTK window with one
 * WebKitWebView showing one page given on the command line.
 *
 *   bare_webview [--matched DATA_FOLDER] <page address>
 *
 * Without --matched the engine keeps its defaults. With it the engine is set up as Lumivane sets
 * up its own: a web context with a data folder and a cache folder inside it, software rendering
 * only (no hardware acceleration, so no GPU buffers), page console lines on the standard output,
 * no developer tools. Only then do the two differ by what the program itself adds.
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* matched_view(const char* data_folder) {
  char* cache = g_build_filename(data_folder, "cache", NULL);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder, "base-cache-directory", cache, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  g_free(cache);
  const char* languages[] = {"en-US", NULL};
  webkit_web_context_set_preferred_languages(context, languages);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-write-console-messages-to-stdout", TRUE, "enable-developer-extras", FALSE, NULL);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, NULL));
  g_object_unref(settings);
  g_object_unref(content);
  return view;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* data_folder = NULL;
  int arg = 1;
  if (argc > 2 && strcmp(argv[1], "--matched") == 0) {
    data_folder = argv[2];
    arg = 3;
  }
  if (arg >= argc) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = data_folder ? GTK_WIDGET(matched_view(data_folder)) : webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[arg]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
