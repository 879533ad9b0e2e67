#include "platform/window/border_hit_test.h"

#include <gtest/gtest.h>

#include "platform/fake/webview_fake.h"

namespace lv::platform {
namespace {

struct Case {
  int x, y;
  int code;
};

// A 900x600 window at (100, 200): right edge 1000 (exclusive), bottom 800.
TEST(BorderHitTest, BandsAndCornersAtScaleOne) {
  const Rect window{100, 200, 900, 600};
  const Case cases[] = {
      {500, 500, HTCLIENT},
      {104, 500, HTLEFT},
      {105, 500, HTCLIENT},
      {995, 500, HTRIGHT},
      {994, 500, HTCLIENT},
      {500, 204, HTTOP},
      {500, 205, HTCLIENT},
      {500, 795, HTBOTTOM},
      {500, 794, HTCLIENT},
      {100, 200, HTTOPLEFT},
      {999, 200, HTTOPRIGHT},
      {100, 799, HTBOTTOMLEFT},
      {999, 799, HTBOTTOMRIGHT},
      {104, 795, HTBOTTOMLEFT},
      {995, 204, HTTOPRIGHT},
      // Outside the window the bands go on: left of it is still the left band.
      {50, 500, HTLEFT},
      {1200, 900, HTBOTTOMRIGHT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(border_hit_test(window, 1.0, {c.x, c.y}), c.code) << c.x << "," << c.y;
}

TEST(BorderHitTest, BorderDoublesAtScaleTwoAndIsCutToWholePixels) {
  const Rect window{0, 0, 1800, 1200};
  EXPECT_EQ(border_hit_test(window, 2.0, {9, 600}), HTLEFT);
  EXPECT_EQ(border_hit_test(window, 2.0, {10, 600}), HTCLIENT);
  EXPECT_EQ(border_hit_test(window, 2.0, {1790, 1190}), HTBOTTOMRIGHT);
  EXPECT_EQ(border_hit_test(window, 2.0, {1789, 1189}), HTCLIENT);
  EXPECT_EQ(border_hit_test(window, 2.0, {900, 9}), HTTOP);
  // 1.5 x 5 = 7.5 -> 7 pixels.
  EXPECT_EQ(border_hit_test(window, 1.5, {6, 600}), HTLEFT);
  EXPECT_EQ(border_hit_test(window, 1.5, {7, 600}), HTCLIENT);
}

TEST(BorderHitTest, OpposingBandsTogetherAreNowhere) {
  // Narrower and lower than two borders: left and right (and top and bottom) overlap.
  const Rect tiny{0, 0, 8, 100};
  EXPECT_EQ(border_hit_test(tiny, 1.0, {4, 50}), HTNOWHERE);
  const Rect flat{0, 0, 100, 8};
  EXPECT_EQ(border_hit_test(flat, 1.0, {50, 4}), HTNOWHERE);
}

// The border belongs to the resize only on a frameless, resizable window that is not maximised;
// a point that no single band or corner takes is the page's.
TEST(ResizeBorderAt, OnlyAFramelessResizableRestoredWindowResizesFromItsBorder) {
  struct Flags {
    bool decorated, resizable, maximized;
    Point point;
    int code;
  } const cases[] = {
      {false, true, false, {500, 102}, HTTOP}, {false, true, false, {101, 101}, HTTOPLEFT},
      {false, true, false, {500, 400}, 0},     {true, true, false, {500, 102}, 0},
      {false, false, false, {500, 102}, 0},    {false, true, true, {500, 102}, 0},
  };
  for (const Flags& c : cases) {
    fake::FakeWindow window;  // 900x600 at (100, 100)
    window.decorated = c.decorated;
    window.resizable = c.resizable;
    window.maximized = c.maximized;
    EXPECT_EQ(resize_border_at(window, c.point), c.code)
        << c.decorated << c.resizable << c.maximized << " at " << c.point.x << "," << c.point.y;
  }
  fake::FakeWindow narrow;
  narrow.outer = Rect{0, 0, 8, 100};
  EXPECT_EQ(resize_border_at(narrow, {4, 50}), 0);
}

}  // namespace
}  // namespace lv::platform
