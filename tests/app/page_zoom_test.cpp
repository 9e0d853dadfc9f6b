#include "app/page_zoom.hpp"

#include <gtest/gtest.h>

namespace zivra {
namespace {

TEST(PageZoom, StepsUpAndDownAndStopsAtTheEnds) {
  struct Case {
    int from;
    int larger;
    int smaller;
  };
  const Case cases[] = {
      {100, 110, 90},
      {50, 67, 50},
      {300, 300, 250},
      // Between two steps: the nearer step in the direction asked for.
      {130, 150, 125},
      // Beyond the range, as a kept zoom from elsewhere might be.
      {20, 50, 50},
      {900, 300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(pageZoom::larger(c.from), c.larger);
    EXPECT_EQ(pageZoom::smaller(c.from), c.smaller);
  }
  // Stepping up from the smallest and back down returns to every step it passed.
  int zoom = pageZoom::kSmallest;
  while (zoom < pageZoom::kLargest) {
    const int next = pageZoom::larger(zoom);
    EXPECT_EQ(pageZoom::smaller(next), zoom);
    zoom = next;
  }
}

TEST(PageZoom, LevelIsTheBoundedPercentage) {
  EXPECT_DOUBLE_EQ(pageZoom::level(100), 1.0);
  EXPECT_DOUBLE_EQ(pageZoom::level(125), 1.25);
  EXPECT_DOUBLE_EQ(pageZoom::level(1000), 3.0);
  EXPECT_DOUBLE_EQ(pageZoom::level(-4), 0.5);
}

}  // namespace
}  // namespace zivra
