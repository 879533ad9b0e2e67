// Which edge or corner of a window a screen point lies on, as the window manager's hit-test
// codes (platform/window.h). Frameless windows use it to offer resizing from their borders.
#pragma once

#include "platform/window/window.h"

namespace lv::platform {

// The border is 5 pixels times `scale`, cut to whole pixels. Within one band: HTLEFT, HTRIGHT,
// HTTOP or HTBOTTOM; where top or bottom meets left or right: the corner code; outside every
// band: HTCLIENT; left and right (or top and bottom) at once, in a window narrower than two
// borders: HTNOWHERE. The point need not lie inside the rectangle.
int border_hit_test(const Rect& window_rect, double scale, Point point);

// The same against a live window; HTNOWHERE when the window has no rectangle (it is gone).
int border_hit_test(const Window& window, Point point);

// Where a press at `point` resizes the window instead of reaching its page: one of the eight
// border codes when the window draws no frame of its own, may be resized and is not maximised;
// otherwise 0, as for every point off its border.
int resize_border_at(const Window& window, Point point);

}  // namespace lv::platform
