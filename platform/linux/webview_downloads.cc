#include "platform/linux/webview_downloads.h"

#include <map>

#include "platform/linux/downloads.h"

namespace lv::platform {
namespace {

constexpr char kGesturesKey[] = "lv-user-gestures";
// Long enough for a slow server to answer the clicked address, short enough that a page cannot
// keep a click for later.
constexpr gint64 kGestureLifetimeUs = 30 * G_USEC_PER_SEC;

// Addresses a user's gesture asked for in one view, each with the time it lapses.
using Gestures = std::map<std::string, gint64>;

Gestures& gestures_of(WebKitWebView* view) {
  auto* gestures = static_cast<Gestures*>(g_object_get_data(G_OBJECT(view), kGesturesKey));
  if (gestures == nullptr) {
    gestures = new Gestures;
    g_object_set_data_full(
        G_OBJECT(view), kGesturesKey, gestures,
        +[](gpointer data) { delete static_cast<Gestures*>(data); });
  }
  return *gestures;
}

void forget_lapsed(Gestures& gestures, gint64 now) {
  std::erase_if(gestures, [now](const auto& entry) { return entry.second <= now; });
}

gboolean on_navigation_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && webkit_navigation_action_is_user_gesture(action))
    note_user_gesture(view, uri);
  return FALSE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::optional<std::filesystem::path> folder = downloads_folder();
  std::optional<std::filesystem::path> path =
      folder ? reserve_download_file(*folder, suggested != nullptr ? suggested : "") : std::nullopt;
  char* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The file is our own new empty one. Refusing to overwrite would make the engine fail on it
  // and then delete it as a failed download's file, which it would do to any file it met there.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

}  // namespace

void watch_user_gestures(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation_policy), nullptr);
}

void note_user_gesture(WebKitWebView* view, const std::string& uri) {
  Gestures& gestures = gestures_of(view);
  const gint64 now = g_get_monotonic_time();
  forget_lapsed(gestures, now);
  gestures[uri] = now + kGestureLifetimeUs;
}

bool take_user_gesture(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (view == nullptr || uri == nullptr) return false;
  Gestures& gestures = gestures_of(view);
  forget_lapsed(gestures, g_get_monotonic_time());
  return gestures.erase(uri) > 0;
}

void save_into_downloads(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace lv::platform
