// Outline types of the maker pipeline: a `Contour` is a closed list of
// points (the last point joins the first, which is never repeated), and a
// `MakerPolygon` is an outer contour with its holes. Traced outlines are in
// pixel-corner units (x right, y down); product outlines in millimetres
// centred on the picture (x right, y up). Portable C++20.
#pragma once

#include <vector>

namespace brelvo::maker {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

using Contour = std::vector<Point>;

struct MakerPolygon {
  Contour outer;
  std::vector<Contour> holes;
  friend bool operator==(const MakerPolygon&, const MakerPolygon&) = default;
};

}  // namespace brelvo::maker
