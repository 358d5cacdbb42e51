/*
 * Checks fit_viewport, which places a picture of a given aspect inside part of a window. A table
 * compares the rectangle it returns with worked pixel values, and a second test feeds it zero and
 * maximal window sizes, where only finite or positive results are asked for.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/viewport.h"

namespace vrn::render {
namespace {

struct FitCase {
  const char* what;
  u32 window_w, window_h, aspect, method;
  // The area is given in fractions of the window and the expected rectangle in pixels: x 0.1 of
  // 1000 becomes 100, y 0.25 of 800 becomes 200.
  ViewRect area;
  ViewRect expect;
};

// Integer case: 1080 / 384 is 2.8, cut to 2, so 1024 x 768, centred at (1920 - 1024) / 2 = 448 and
// (1080 - 768) / 2 = 156.
const FitCase kCases[] = {
    {"4:3 in 1920x1080 is height-bound", 1920, 1080, 0, 2, {0, 0, 1, 1}, {240, 0, 1440, 1080}},
    {"integer scaling snaps to 2 x 384", 1920, 1080, 0, 3, {0, 0, 1, 1}, {448, 156, 1024, 768}},
    {"stretch fills the area and ignores integer", 1920, 1080, 3, 3, {0, 0, 1, 1}, {0, 0, 1920, 1080}},
    {"stretch of a part of the window", 1000, 800, 3, 0, {0.1f, 0.25f, 0.5f, 0.5f}, {100, 200, 500, 400}},
    {"a window too low for 384 rows still gets 384", 640, 300, 0, 3, {0, 0, 1, 1}, {64, -42, 512, 384}},
    {"16:9 in a 4:3 window is width-bound", 1024, 768, 2, 0, {0, 0, 1, 1}, {0, 96, 1024, 576}},
    {"native 496:384", 992, 1000, 1, 0, {0, 0, 1, 1}, {0, 116, 992, 768}},
    {"an unknown aspect acts as 4:3", 1920, 1080, 9, 0, {0, 0, 1, 1}, {240, 0, 1440, 1080}},
    {"the game rectangle offsets the picture", 2000, 1000, 0, 1, {0.5f, 0, 0.5f, 1}, {1000, 125, 1000, 750}},
};

TEST(FitViewport, Cases) {
  for (const FitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const ViewRect r = fit_viewport(c.window_w, c.window_h, c.aspect, c.method, c.area);
    EXPECT_NEAR(r.x, c.expect.x, 0.01f);
    EXPECT_NEAR(r.y, c.expect.y, 0.01f);
    EXPECT_NEAR(r.width, c.expect.width, 0.01f);
    EXPECT_NEAR(r.height, c.expect.height, 0.01f);
  }
}

TEST(FitViewport, DegenerateWindowsStayFinite) {
  for (u32 method : {0u, 3u}) {
    const ViewRect r = fit_viewport(0, 0, 0, method, {0, 0, 1, 1});
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height));
  }
  const ViewRect huge = fit_viewport(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 3, {0, 0, 1, 1});
  EXPECT_GT(huge.height, 0.0f);
}

}  // namespace
}  // namespace vrn::render
