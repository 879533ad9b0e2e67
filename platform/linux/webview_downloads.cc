#include "platform/linux/webview_downloads.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/folders/downloads.h"
#include "platform/linux/webview_input.h"

namespace lv::platform {
namespace {

constexpr char kGesturesKey[] = "lv-user-gestures";
// Long enough for a slow server to answer the clicked address, short enough that a page cannot
// keep a click for later.
constexpr gint64 kGestureLifetimeUs = 30 * G_USEC_PER_SEC;

// An address a user's gesture asked for: when the gesture lapses, and the view's count of real
// presses then, of which the download spends one.
struct Gesture {
  gint64 lapses = 0;
  uint64_t presses = 0;
};
// Addresses a user's gesture asked for in one view.
using Gestures = std::map<std::string, Gesture>;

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
  std::erase_if(gestures, [now](const auto& entry) { return entry.second.lapses <= now; });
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

// --- Bounds of a running download -------------------------------------------------------------

PageDownloadLimits& limits() {
  static PageDownloadLimits instance;
  return instance;
}

// How often the free space is looked at while data arrives: often enough that a fast download
// cannot pass the floor by much.
constexpr uint64_t kSpaceCheckBytes = 8 << 20;

struct Watched {
  WebKitDownload* download = nullptr;  // a reference of ours until it has finished
  WebKitWebView* view = nullptr;       // weak: cleared when the view goes
  gint64 last_data = 0;
  uint64_t checked_at = 0;
  bool stopped = false;
};

std::vector<Watched*>& watched() {
  static std::vector<Watched*> list;
  return list;
}

guint& stall_timer() {
  static guint id = 0;
  return id;
}

// The destination's path, when one has been chosen.
std::string destination_path(WebKitDownload* download) {
  const char* uri = webkit_download_get_destination(download);
  char* path = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  std::string result = path != nullptr ? path : "";
  g_free(path);
  return result;
}

// Whether `more` bytes can still be written beside `path` without leaving its file system less
// free space than the floor.
bool room_for(const std::string& path, uint64_t more) {
  gchar* folder = g_path_get_dirname(path.c_str());
  struct statvfs info {};
  const bool known = statvfs(folder, &info) == 0;
  g_free(folder);
  if (!known) return true;  // nothing to go by; the write itself fails when the disk is full
  const uint64_t block = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  const uint64_t available = uint64_t{info.f_bavail} * block;
  const uint64_t total = uint64_t{info.f_blocks} * block;
  const uint64_t floor =
      std::min(limits().free_floor_bytes, total / 100 * limits().free_floor_percent);
  return available >= floor && available - floor >= more;
}

// Stops the download; the engine then removes what it wrote (see on_finished).
void stop(Watched* watch) {
  if (watch->stopped) return;
  watch->stopped = true;
  webkit_download_cancel(watch->download);
}

gboolean check_stalls(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 limit = static_cast<gint64>(limits().stall_timeout.count()) * G_USEC_PER_SEC;
  for (Watched* watch : std::vector<Watched*>(watched())) {
    if (now - watch->last_data >= limit) stop(watch);
  }
  return G_SOURCE_CONTINUE;
}

void on_received(WebKitDownload* download, guint64, gpointer data) {
  auto* watch = static_cast<Watched*>(data);
  watch->last_data = g_get_monotonic_time();
  const uint64_t received = webkit_download_get_received_data_length(download);
  if (received > limits().max_bytes) return stop(watch);
  if (received - watch->checked_at >= kSpaceCheckBytes || watch->checked_at == 0) {
    watch->checked_at = std::max<uint64_t>(received, 1);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const uint64_t length =
        response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    // What the answer says is still to come must fit as well.
    const uint64_t to_come = length > received ? length - received : 0;
    if (length > limits().max_bytes || !room_for(destination_path(download), to_come)) stop(watch);
  }
}

// The engine removes a stopped download's files as it fails it; a file it had not made yet when
// the stop came may still appear, so what is left of a stopped download goes here too.
void remove_files(WebKitDownload* download) {
  const std::string path = destination_path(download);
  if (path.empty()) return;
  unlink((path + ".wkdownload").c_str());
  unlink(path.c_str());
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watched*>(data);
  if (watch->stopped) remove_files(download);
  auto& list = watched();
  list.erase(std::remove(list.begin(), list.end(), watch), list.end());
  if (list.empty() && stall_timer() != 0) {
    g_source_remove(stall_timer());
    stall_timer() = 0;
  }
  if (watch->view != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(watch->view), reinterpret_cast<gpointer*>(&watch->view));
  g_signal_handlers_disconnect_by_data(download, watch);
  g_object_unref(download);
  delete watch;
}

}  // namespace

void watch_page_download(WebKitDownload* download) {
  auto* watch = new Watched;
  watch->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  watch->view = webkit_download_get_web_view(download);
  if (watch->view != nullptr)
    g_object_add_weak_pointer(G_OBJECT(watch->view), reinterpret_cast<gpointer*>(&watch->view));
  watch->last_data = g_get_monotonic_time();
  watched().push_back(watch);
  if (stall_timer() == 0) stall_timer() = g_timeout_add_seconds(1, check_stalls, nullptr);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
}

void stop_page_downloads(WebKitWebView* view) {
  for (Watched* watch : std::vector<Watched*>(watched())) {
    if (view == nullptr || watch->view == view) stop(watch);
  }
}

bool page_downloads_running() { return !watched().empty(); }

void remove_unfinished_downloads() {
  for (Watched* watch : watched()) {
    stop(watch);
    remove_files(watch->download);
  }
}

void watch_user_gestures(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation_policy), nullptr);
}

void note_user_gesture(WebKitWebView* view, const std::string& uri) {
  Gestures& gestures = gestures_of(view);
  const gint64 now = g_get_monotonic_time();
  forget_lapsed(gestures, now);
  gestures[uri] = Gesture{now + kGestureLifetimeUs, user_input_of(view)->presses()};
}

bool take_user_gesture(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (view == nullptr || uri == nullptr) return false;
  Gestures& gestures = gestures_of(view);
  forget_lapsed(gestures, g_get_monotonic_time());
  auto gesture = gestures.find(uri);
  if (gesture == gestures.end()) return false;
  const uint64_t presses = gesture->second.presses;
  gestures.erase(gesture);
  return user_input_of(view)->spend(presses);
}

void save_into_downloads(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

void set_page_download_limits(const PageDownloadLimits& value) { limits() = value; }

}  // namespace lv::platform
