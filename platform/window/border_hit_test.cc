/*
 * Classifies a point against a window's border bands and turns the result into a hit-test code;
 * the live-window forms read the rectangle and scale, and resize_border_at keeps only the eight
 * edge and corner codes.
 */
#include "platform/window/border_hit_test.h"

namespace lv::platform {

int border_hit_test(const Rect& r, double scale, Point p) {
  // At scale 1.5 the band is 7 pixels (7.5 truncated).
  const int b = static_cast<int>(scale * 5);
  const int right = r.x + r.width;
  const int bottom = r.y + r.height;
  const bool left_band = p.x < r.x + b;
  const bool right_band = p.x >= right - b;
  const bool top_band = p.y < r.y + b;
  const bool bottom_band = p.y >= bottom - b;
  // One bit per band, so a corner is two bits; left plus right (3) or top plus bottom fall to
  // default.
  const int bands =
      (left_band ? 1 : 0) | (right_band ? 2 : 0) | (top_band ? 4 : 0) | (bottom_band ? 8 : 0);
  switch (bands) {
    case 0:
      return HTCLIENT;
    case 1:
      return HTLEFT;
    case 2:
      return HTRIGHT;
    case 4:
      return HTTOP;
    case 8:
      return HTBOTTOM;
    case 4 | 1:
      return HTTOPLEFT;
    case 4 | 2:
      return HTTOPRIGHT;
    case 8 | 1:
      return HTBOTTOMLEFT;
    case 8 | 2:
      return HTBOTTOMRIGHT;
    default:
      return HTNOWHERE;
  }
}

int border_hit_test(const Window& window, Point point) {
  auto rect = window.rect();
  if (!rect) return HTNOWHERE;
  return border_hit_test(*rect, window.scale(), point);
}

int resize_border_at(const Window& window, Point point) {
  if (window.is_decorated() || !window.is_resizable() || window.is_maximized()) return 0;
  const int code = border_hit_test(window, point);
  // The codes run 10 to 17, so HTCLIENT and HTNOWHERE both become 0.
  return code >= HTLEFT && code <= HTBOTTOMRIGHT ? code : 0;
}

}  // namespace lv::platform
