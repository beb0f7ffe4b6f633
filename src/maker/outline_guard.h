// Keeps the simplified and smoothed outlines of one mask a valid polygon
// set. Thinning and smoothing work on each outline alone, so a thin band
// can turn inside out, two sides of a band can cross, a curve can bow past
// the picture's edge or swell far beyond its pixels. `guard_outlines`
// checks the whole set against the traced outlines it came from and, per
// outline, steps back to a less simplified or unsmoothed form wherever the
// smooth one breaks a rule, down to the staircase midpoints, which are
// always sound: each outline keeps its traced orientation and nesting, no
// two edges of the set touch or cross, each outline's area stays within
// a pixel (or eps, if larger) per traced border edge of its traced area,
// and every point stays within the picture. Outlines that are sound are returned as
// given. Deterministic double arithmetic only; portable C++20.
#pragma once

#include <cstdint>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/polygon.h"

namespace brelvo::maker {

struct GuardedOutline {
  Contour base;            // staircase midpoints of the traced outline
  Contour shape;           // the thinned and smoothed form
  double traced_area = 0;  // signed area of the traced outline
  std::uint64_t traced_edges = 0;
};

struct OutlineForms {
  double eps = 0;      // thinning tolerance of `shape`, pixels
  double tension = 0;  // smoothing of `shape`
  double width = 0;    // the picture's size, pixels
  double height = 0;
};

// The outlines' final forms, in the given order, leaving out any whose
// traced parent was left out earlier (a hole whose outer fell below the
// area floor would otherwise read as a filled region). Fails only with
// "Đã hủy dựng Maker.". Above 16,384 outlines, or where the nesting checks
// would pass the containment test budget, the shapes are returned
// unchecked and the nesting that follows reports the limit.
Expected<std::vector<Contour>> guard_outlines(std::vector<GuardedOutline> outlines,
                                              const OutlineForms& forms, const CancelFlag& cancel);

// True when two closed segments meet, touching included.
bool segments_meet(const Point& p1, const Point& p2, const Point& q1, const Point& q2);

}  // namespace brelvo::maker
