/*
 * Keeps planar regions as integer paths and computes on them with Clipper. Millimetres are rounded
 * to the grid on the way in, operations work on whole units, and millimetres return only when
 * contours or areas are read out. Results rely on one orientation rule, outers counter-clockwise
 * and holes clockwise, which the fill rules, the offset and the signed area all depend on.
 * Operations hand back a new handle and leave their inputs alone, and a handle without data reads
 * as the empty region.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <polyclipping/clipper.hpp>

#include "charm/manifold_binding.h"

namespace brelvo::manifold {

// The filled region as Clipper paths: outers positive, holes negative.
struct CrossSectionData {
  ClipperLib::Paths paths;
};

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Far inside Clipper's range, so that its products of coordinates stay
// exact; 10^11 mm is beyond any printable size.
constexpr double kLargestUnits = 1e15;

// Quality used when a caller gives no segment count (the library's
// defaults: 10 degrees or 1 mm per step).
constexpr double kDefaultCircularAngle = 10.0;
constexpr double kDefaultCircularEdgeLength = 1.0;

// Guards the derivation of a segment count from the quality settings.
std::mutex& quality_lock() {
  // Built on first use, which the language makes safe across threads.
  static std::mutex lock;
  return lock;
}

cInt to_units(double millimetres) {
  double units = std::round(millimetres * kUnitsPerMillimetre);
  // The clamp must come before the cast, since converting a double beyond the integer's range is
  // undefined. Callers screen out non-finite values first; a NaN would otherwise become the lower
  // limit. As an example, 1.23456 mm is 12345.6 units and is stored as 12346.
  units = std::fmin(std::fmax(units, -kLargestUnits), kLargestUnits);
  return static_cast<cInt>(units);
}

double to_millimetres(cInt units) {
  return static_cast<double>(units) / kUnitsPerMillimetre;
}

ClipperLib::PolyFillType clipper_fill(FillRule rule) {
  switch (rule) {
    case FillRule::NonZero:
      return ClipperLib::pftNonZero;
    case FillRule::Positive:
      return ClipperLib::pftPositive;
    case FillRule::Negative:
      return ClipperLib::pftNegative;
    case FillRule::EvenOdd:
      break;
  }
  return ClipperLib::pftEvenOdd;
}

// The reference points into the handle's own data, so it holds only while that handle lives and is
// not reassigned.
const Paths& paths_of(const CrossSectionHandle& section) {
  static const Paths kNone;
  return section.data() ? section.data()->paths : kNone;
}

// Data is allocated even for an empty region, so such a handle is not an empty_handle() although
// cross_section_is_empty() is true for it.
CrossSectionHandle handle_of(Paths paths) {
  auto data = std::make_unique<CrossSectionData>();
  data->paths = std::move(paths);
  return CrossSectionHandle(std::move(data));
}

// One Clipper run. Clipper throws only for coordinates out of its range,
// which the clamping in to_units rules out; the empty region is the safe
// answer should it happen anyway.
Paths run_clipper(ClipperLib::ClipType type, const Paths& subject, const Paths& clip,
                  ClipperLib::PolyFillType fill) {
  Paths out;
  try {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    if (!clip.empty()) clipper.AddPaths(clip, ClipperLib::ptClip, true);
    // The same fill rule applies to subject and clip, so both inputs must follow the same
    // orientation.
    clipper.Execute(type, out, fill, fill);
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// A lone clockwise outline has winding -1 and vanishes here, so callers must supply outers
// counter-clockwise. Overlapping outers become one.
Paths merge_positive(const Paths& paths) {
  return run_clipper(ClipperLib::ctUnion, paths, {}, ClipperLib::pftPositive);
}

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

// The library's rule: the finer of the angle and edge-length steps, plus
// three, down to a multiple of four, at least four.
int derived_segments(double radius) {
  std::lock_guard lock(quality_lock());
  const double by_angle = 360.0 / kDefaultCircularAngle;
  // The absolute value matters because an offset passes its delta, which is negative when
  // shrinking.
  const double by_length = 2.0 * std::abs(radius) * std::numbers::pi / kDefaultCircularEdgeLength;
  const double finer = std::fmin(by_angle, std::isfinite(by_length) ? by_length : by_angle);
  // Radius 10 gives min(36, 62.8) = 36, then 39, then 36 segments. Radius 2 gives 12.57, cut to
  // 12, then 15, then 12. Radius 0.1 gives 0, then 3, then 0, which the minimum lifts to 4.
  int count = static_cast<int>(finer) + 3;
  count -= count % 4;
  return std::max(count, 4);
}

// A count from the caller is used as it is, without rounding to a multiple of four: 5 stays 5.
int segments_or_derived(std::int32_t segments, double radius) {
  return segments >= 3 ? segments : derived_segments(radius);
}

// Cosine and sine of an angle in degrees, exact at multiples of 90.
void cos_sin_degrees(double degrees, double& c, double& s) {
  double turned = std::fmod(degrees, 360.0);
  // fmod keeps the sign of its input, so -90 has to be lifted to 270 to match the exact cases
  // below.
  if (turned < 0) turned += 360.0;
  if (turned == 0) {
    c = 1, s = 0;
  } else if (turned == 90) {
    c = 0, s = 1;
  } else if (turned == 180) {
    c = -1, s = 0;
  } else if (turned == 270) {
    c = 0, s = -1;
  } else {
    const double radians = turned * std::numbers::pi / 180.0;
    c = std::cos(radians);
    s = std::sin(radians);
  }
}

ClipperLib::JoinType clipper_join(JoinType join) {
  switch (join) {
    case JoinType::Round:
      return ClipperLib::jtRound;
    case JoinType::Miter:
      return ClipperLib::jtMiter;
    case JoinType::Square:
    case JoinType::Bevel:
      break;
  }
  return ClipperLib::jtSquare;
}

using Wide = __int128;

// Positive when o, a, b turn left. Coordinates reach 1e15, so differences reach 2e15 and their
// products 4e30, far past 64 bits; the cast widens before the multiplication.
Wide cross(const IntPoint& o, const IntPoint& a, const IntPoint& b) {
  return static_cast<Wide>(a.X - o.X) * (b.Y - o.Y) - static_cast<Wide>(a.Y - o.Y) * (b.X - o.X);
}

// Andrew's monotone chain, counter-clockwise, collinear points left out.
Path convex_hull(Path points) {
  std::sort(points.begin(), points.end(), [](const IntPoint& a, const IntPoint& b) {
    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
  });
  // Duplicates are adjacent after the sort, as unique requires. Points that differed in
  // millimetres may coincide once on the grid.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return {};
  Path hull(points.size() * 2);
  std::size_t k = 0;
  for (const IntPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Keeps the return pass from popping the rightmost point, where the lower chain ends.
  const std::size_t lower = k + 1;
  // The decrement happens in the test, so the first point visited is the second to last; the last
  // is already on the hull. With five points, i takes 3, 2, 1, 0.
  for (std::size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The return pass ends on the starting point again, so the repeated entry is cut. Points all on
  // one line leave just two entries and give the empty path.
  hull.resize(k - 1);
  return hull.size() >= 3 ? hull : Path{};
}

}  // namespace

FillRule fill_rule_from_byte(std::uint8_t value) {
  return value <= 3 ? static_cast<FillRule>(value) : FillRule::EvenOdd;
}

JoinType join_type_from_byte(std::uint8_t value) {
  return value <= 3 ? static_cast<JoinType>(value) : JoinType::Square;
}

BooleanOp boolean_op_from_byte(std::uint8_t value) {
  return value <= 2 ? static_cast<BooleanOp>(value) : BooleanOp::Union;
}

// These members are defined here because the header only declares CrossSectionData, and unique_ptr
// needs the complete type to delete it.
CrossSectionHandle::CrossSectionHandle() = default;
CrossSectionHandle::CrossSectionHandle(std::unique_ptr<CrossSectionData> data)
    : data_(std::move(data)) {}
CrossSectionHandle::CrossSectionHandle(CrossSectionHandle&&) noexcept = default;
CrossSectionHandle& CrossSectionHandle::operator=(CrossSectionHandle&&) noexcept = default;
CrossSectionHandle::~CrossSectionHandle() = default;

CrossSectionHandle cross_section_from_polygons(const ContourList& contours,
                                               std::uint8_t fill_rule) {
  if (contours.empty()) return handle_of({});
  Paths input;
  input.reserve(contours.size());
  for (const Contour& contour : contours) {
    Path path;
    path.reserve(contour.size());
    for (const GlyphPoint& p : contour) {
      // Skipping a point joins its neighbours directly. The length test comes after this, so a
      // triangle with one non-finite corner is dropped whole.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      path.emplace_back(to_units(p.x), to_units(p.y));
    }
    if (path.size() >= 3) input.push_back(std::move(path));
  }
  const ClipperLib::PolyFillType fill = clipper_fill(fill_rule_from_byte(fill_rule));
  return handle_of(run_clipper(ClipperLib::ctUnion, input, {}, fill));
}

// Contours keep their direction, so a caller can tell outers from holes by the sign of their area.
ContourList cross_section_to_polygons(const CrossSectionHandle& section) {
  ContourList contours;
  for (const Path& path : paths_of(section)) {
    Contour contour;
    contour.reserve(path.size());
    for (const IntPoint& p : path) {
      contour.push_back(GlyphPoint{to_millimetres(p.X), to_millimetres(p.Y)});
    }
    contours.push_back(std::move(contour));
  }
  return contours;
}

CrossSectionHandle cross_section_square(double width, double height, bool centred) {
  if (!positive_finite(width) || !positive_finite(height)) return handle_of({});
  const double x0 = centred ? -width / 2 : 0;
  const double y0 = centred ? -height / 2 : 0;
  // The corners run counter-clockwise; in the other direction the positive merge would erase the
  // rectangle.
  Path rectangle{{to_units(x0), to_units(y0)},
                 {to_units(x0 + width), to_units(y0)},
                 {to_units(x0 + width), to_units(y0 + height)},
                 {to_units(x0), to_units(y0 + height)}};
  return handle_of(merge_positive({rectangle}));
}

CrossSectionHandle cross_section_circle(double radius, std::int32_t segments) {
  if (!positive_finite(radius)) return handle_of({});
  const int count = segments_or_derived(segments, radius);
  const double step = 360.0 / count;
  Path circle;
  circle.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double c = 0, s = 0;
    // With 96 segments the step is 3.75, so corner 24 falls on exactly 90 degrees and lies on the
    // y axis without rounding noise.
    cos_sin_degrees(step * i, c, s);
    circle.emplace_back(to_units(radius * c), to_units(radius * s));
  }
  return handle_of(merge_positive({circle}));
}

CrossSectionHandle cross_section_offset(const CrossSectionHandle& section, double delta,
                                        std::uint8_t join_type, double miter_limit,
                                        std::int32_t segments) {
  const Paths& paths = paths_of(section);
  if (!std::isfinite(delta) || paths.empty()) return copy_cross_section(section);
  const double delta_units =
      std::fmin(std::fmax(delta * kUnitsPerMillimetre, -kLargestUnits), kLargestUnits);
  // Less than half a grid unit, 0.00005 mm, is treated as no offset.
  if (std::abs(delta_units) < 0.5) return copy_cross_section(section);
  // Clipper takes the arc tolerance (the largest gap between an arc and
  // its chords); this is the tolerance at which a full turn of radius
  // |delta| takes exactly `count` steps.
  const int count = segments_or_derived(segments, delta);
  // This is the height of an arc over its chord for a step of 360/count degrees. For 1 mm and 48
  // steps it is 10000 * (1 - cos 3.75°), about 21.4 units.
  const double arc_tolerance = std::abs(delta_units) * (1 - std::cos(std::numbers::pi / count));
  const double limit = std::isfinite(miter_limit) && miter_limit > 0 ? miter_limit : 2.0;
  Paths out;
  try {
    ClipperLib::ClipperOffset offset(limit, arc_tolerance);
    offset.AddPaths(paths, clipper_join(join_type_from_byte(join_type)),
                    ClipperLib::etClosedPolygon);
    // Holes run against their outers, so a positive delta narrows them while the outers grow.
    // Shrinking by more than the region's half width leaves nothing.
    offset.Execute(out, delta_units);
  } catch (const std::exception&) {
    out.clear();
  }
  return handle_of(std::move(out));
}

CrossSectionHandle cross_section_simplify(const CrossSectionHandle& section, double epsilon) {
  Paths paths = paths_of(section);
  const double distance = std::isfinite(epsilon) ? std::fmax(epsilon, 0) * kUnitsPerMillimetre : 0;
  // Works in place on the copy taken above. An epsilon of 0.005 becomes 50 units, while a negative
  // or non-finite one skips the cleaning but not the merge.
  if (distance > 0) ClipperLib::CleanPolygons(paths, std::fmin(distance, kLargestUnits));
  std::erase_if(paths, [](const Path& path) { return path.size() < 3; });
  // Removing corners can make outlines touch or cross, so they are merged again to restore the
  // orientation rule.
  return handle_of(merge_positive(paths));
}

CrossSectionHandle cross_section_intersection(const CrossSectionHandle& a,
                                              const CrossSectionHandle& b) {
  if (paths_of(a).empty() || paths_of(b).empty()) return handle_of({});
  // Under NonZero a hole's -1 cancels its outer's +1, so holes in either input stay open.
  return handle_of(
      run_clipper(ClipperLib::ctIntersection, paths_of(a), paths_of(b), ClipperLib::pftNonZero));
}

CrossSectionHandle cross_section_rotate(const CrossSectionHandle& section, double degrees) {
  if (!std::isfinite(degrees)) return copy_cross_section(section);
  double c = 0, s = 0;
  cos_sin_degrees(degrees, c, s);
  // cos_sin_degrees returns a true zero at multiples of 90, which selects the integer path.
  const bool exact = (c == 0 || s == 0);
  Paths turned = paths_of(section);
  for (Path& path : turned) {
    for (IntPoint& p : path) {
      if (exact) {
        // A quarter turn swaps the coordinates; integers stay integers.
        const cInt x = p.X, y = p.Y;
        // At 90 degrees c is 0 and s is 1, so (3, 1) becomes (-1, 3). Both old coordinates are
        // saved first because p.X is overwritten before p.Y is computed.
        p.X = static_cast<cInt>(c) * x - static_cast<cInt>(s) * y;
        p.Y = static_cast<cInt>(s) * x + static_cast<cInt>(c) * y;
      } else {
        const double x = static_cast<double>(p.X), y = static_cast<double>(p.Y);
        p.X = static_cast<cInt>(std::round(c * x - s * y));
        p.Y = static_cast<cInt>(std::round(s * x + c * y));
      }
    }
  }
  // Rounding to the grid can fold a thin spike over itself: merge again.
  if (!exact) turned = merge_positive(turned);
  return handle_of(std::move(turned));
}

CrossSectionHandle cross_section_hull(std::span<const Point2> points) {
  Path grid;
  grid.reserve(points.size());
  for (const Point2& p : points) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) grid.emplace_back(to_units(p.x), to_units(p.y));
  }
  Path hull = convex_hull(std::move(grid));
  if (hull.empty()) return handle_of({});
  // The hull is already a single counter-clockwise outline, so no merge is needed.
  return handle_of(Paths{std::move(hull)});
}

double cross_section_area(const CrossSectionHandle& section) {
  double area = 0;
  for (const Path& path : paths_of(section)) area += ClipperLib::Area(path);
  // One square millimetre is 10,000 × 10,000 = 1e8 square units.
  return area / (kUnitsPerMillimetre * kUnitsPerMillimetre);
}

// Holes count too: a ring-shaped region gives 2, so this equals the number of pieces only when
// holes were removed beforehand.
std::uint64_t cross_section_contour_count(const CrossSectionHandle& section) {
  return paths_of(section).size();
}

bool cross_section_is_empty(const CrossSectionHandle& section) {
  return paths_of(section).empty();
}

// Handles can only be moved, so duplicating a region goes through this deep copy of its paths.
CrossSectionHandle copy_cross_section(const CrossSectionHandle& section) {
  return handle_of(paths_of(section));
}

// Resetting an already cleared handle is harmless, and the cleared handle can still be passed to
// the operations above as the empty region.
void drop_cross_section(CrossSectionHandle& handle) {
  handle.data_.reset();
}

}  // namespace brelvo::manifold
