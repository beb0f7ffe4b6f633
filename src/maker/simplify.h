// Simplification and smoothing of traced outlines. `simplify_contour` cuts
// a pixel staircase to its edge midpoints, drops collinear points and thins
// the outline with a Douglas-Peucker pass of tolerance eps (pixels);
// `smooth_contour` replaces every edge by a sampled cubic Bezier curve
// whose tangents are those of a centripetal Catmull-Rom spline, with sharp
// corners weighted down so they stay sharp. Contours are closed implicitly
// (no repeated closing point); every function returns a new list and
// never fails. Portable C++20.
#pragma once

#include <vector>

#include "maker/polygon.h"

namespace brelvo::maker {

// Midpoints (when 8 or more points), then collinear points dropped, then a
// Douglas-Peucker pass split at the point farthest from the first (only
// when eps > 0 and at least 6 points remain). A step that would leave
// fewer than 3 points is skipped.
Contour simplify_contour(Contour contour, double eps);

// The two halves of `simplify_contour`: the midpoint and collinear steps
// (the same as `simplify_contour` with eps 0), and the Douglas-Peucker
// pass over their result, so that one traced outline can be thinned with
// several tolerances: simplify_contour(c, eps) equals
// douglas_peucker_contour(staircase_midpoints(c), eps).
Contour staircase_midpoints(Contour contour);
Contour douglas_peucker_contour(Contour contour, double eps);

// The kept points of an open chain (its ends always kept), in order: a
// point stays when it lies farther than eps from the segment of the range
// being split. Iterative, so long chains cannot exhaust the stack.
std::vector<Point> douglas_peucker_chain(const std::vector<Point>& chain, double eps);

// Point i is the midpoint of points i and i + 1 (the last pairs with the first).
Contour edge_midpoints(const Contour& contour);

// Up to 24 samples per edge, the first being the edge's start point; the
// input is returned unchanged when tension <= 0.001 or it has fewer than 3
// points.
Contour smooth_contour(Contour contour, double tension);

// 1 on gentle turns (below 0.7 rad), 0.14 on sharp ones (above 1.6 rad),
// linear in between; 0 when a neighbour coincides with the point.
double corner_weight(const Point& prev, const Point& cur, const Point& next);

}  // namespace brelvo::maker
