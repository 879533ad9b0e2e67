// Downloads that pages start, handled as a careful browser handles them.
//
// A download goes on only when a user's gesture in that page (a click or a key press, as the
// engine itself saw it: the navigation action's user-gesture flag, which no script can set)
// asked for its very address a short while before, and a real press in that view
// (platform/linux/webview_input.h) that no earlier act of its pages used came before that
// gesture; every other download is cancelled before a byte is written. A download that goes on is
// saved into a new file of the user's Downloads folder (platform/folders/downloads.h) and replaces
// nothing.
//
// Main thread only, like every engine signal.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace lv::platform {

// Notes the addresses that `view` navigates to on a user's gesture. Connect it before any other
// navigation-policy handler of the view: it decides nothing, so later handlers still run.
void watch_user_gestures(WebKitWebView* view);

// Notes that `view` loads `uri` on a user's gesture (for a window that a click opened: after the
// press it was given).
void note_user_gesture(WebKitWebView* view, const std::string& uri);

// True when a user's gesture in the download's page asked for its address and the view has a
// real press from before it that no act used; the gesture and the press are used up.
bool take_user_gesture(WebKitDownload* download);

// Saves `download` into a new file of the Downloads folder; cancels it when none can be made.
void save_into_downloads(WebKitDownload* download);

// Keeps `download` within the page download limits (set_page_download_limits): it stops when it
// grows past the size limit or would leave its file system less free space than the floor, and
// when its server stalls; a stopped download's partial file is removed.
void watch_page_download(WebKitDownload* download);

// Stops the watched downloads of `view` (every watched download for nullptr).
void stop_page_downloads(WebKitWebView* view);

// Whether a watched download has not finished yet (a stopped one finishes soon after).
bool page_downloads_running();

// Stops every watched download and removes its files now, finished or not: the process is about
// to end, and with it the engine that would remove them.
void remove_unfinished_downloads();

}  // namespace lv::platform
