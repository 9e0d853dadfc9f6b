#pragma once

namespace zivra::pageZoom {

// The page's own zoom, in percent, as the zoom shortcuts step it; kept with the window's size.
inline constexpr int kDefault = 100;
inline constexpr int kSmallest = 50;
inline constexpr int kLargest = 300;

// The next step above or below the zoom; the ends stay where they are. A zoom between two
// steps moves to the nearer one in that direction.
int larger(int percent);
int smaller(int percent);

// A kept zoom brought within the steps' range.
int bounded(int percent);

// The engine's zoom level for the zoom. The engine applies the desktop's text-scaling factor
// (the toolkit's font resolution) by itself, on top of this level.
double level(int percent);

}  // namespace zivra::pageZoom
