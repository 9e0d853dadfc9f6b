#include "app/page_zoom.hpp"

#include <algorithm>
#include <array>

namespace zivra::pageZoom {
namespace {

// The steps people know from browsers.
constexpr std::array kSteps{50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
static_assert(kSteps.front() == kSmallest && kSteps.back() == kLargest);

}  // namespace

int larger(int percent) {
  const auto next = std::upper_bound(kSteps.begin(), kSteps.end(), percent);
  return next == kSteps.end() ? kLargest : *next;
}

int smaller(int percent) {
  const auto next = std::lower_bound(kSteps.begin(), kSteps.end(), percent);
  return next == kSteps.begin() ? kSmallest : *(next - 1);
}

int bounded(int percent) {
  return std::clamp(percent, kSmallest, kLargest);
}

double level(int percent) {
  return bounded(percent) / 100.0;
}

}  // namespace zivra::pageZoom
