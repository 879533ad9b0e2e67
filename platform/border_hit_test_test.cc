#include "platform/border_hit_test.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lv::platform
