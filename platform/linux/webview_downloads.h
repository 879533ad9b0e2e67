// Downloads that pages start, handled as a careful browser handles them.
//
// A download goes on only when a user's gesture in that page (a click or a key press, as the
// engine itself saw it: the navigation action's user-gesture flag, which no script can set)
// asked for its very address a short while before; every other download is cancelled before a
// byte is written. A download that goes on is saved into a new file of the user's Downloads
// folder (platform/linux/downloads.h) and replaces nothing.
//
// Main thread only, like every engine signal.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace lv::platform {

// Notes the addresses that `view` navigates to on a user's gesture. Connect it before any other
// navigation-policy handler of the view: it decides nothing, so later handlers still run.
void watch_user_gestures(WebKitWebView* view);

// Notes that `view` loads `uri` on a user's gesture made in another view (a window that a click
// opened).
void note_user_gesture(WebKitWebView* view, const std::string& uri);

// True when a user's gesture in the download's page asked for its address; the gesture is used
// up, so it allows one download.
bool take_user_gesture(WebKitDownload* download);

// Saves `download` into a new file of the Downloads folder; cancels it when none can be made.
void save_into_downloads(WebKitDownload* download);

}  // namespace lv::platform
