#include <cmath>
#include <polyclipping/clipper.hpp>

#include "charm/manifold_binding.h"

namespace brelvo::manifold {

// The filled region as Clipper paths: outers positive, holes negative.
struct CrossSectionData {
  ClipperLib::Paths paths;
};

namespace {

// Far inside Clipper's range, so that its products of coordinates stay
// exact; 10^11 mm is beyond any printable size.
constexpr double kLargestUnits = 1e15;

ClipperLib::cInt to_units(double millimetres) {
  double units = std::round(millimetres * kUnitsPerMillimetre);
  units = std::fmin(std::fmax(units, -kLargestUnits), kLargestUnits);
  return static_cast<ClipperLib::cInt>(units);
}

double to_millimetres(ClipperLib::cInt units) {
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

const ClipperLib::Paths& paths_of(const CrossSectionHandle& section) {
  static const ClipperLib::Paths kNone;
  return section.data() ? section.data()->paths : kNone;
}

}  // namespace

FillRule fill_rule_from_byte(std::uint8_t value) {
  return value <= 3 ? static_cast<FillRule>(value) : FillRule::EvenOdd;
}

CrossSectionHandle::CrossSectionHandle() = default;
CrossSectionHandle::CrossSectionHandle(std::unique_ptr<CrossSectionData> data)
    : data_(std::move(data)) {}
CrossSectionHandle::CrossSectionHandle(CrossSectionHandle&&) noexcept = default;
CrossSectionHandle& CrossSectionHandle::operator=(CrossSectionHandle&&) noexcept = default;
CrossSectionHandle::~CrossSectionHandle() = default;

CrossSectionHandle cross_section_from_polygons(const ContourList& contours,
                                               std::uint8_t fill_rule) {
  auto data = std::make_unique<CrossSectionData>();
  if (contours.empty()) return CrossSectionHandle(std::move(data));
  ClipperLib::Paths input;
  input.reserve(contours.size());
  for (const Contour& contour : contours) {
    ClipperLib::Path path;
    path.reserve(contour.size());
    for (const GlyphPoint& p : contour) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      path.emplace_back(to_units(p.x), to_units(p.y));
    }
    if (path.size() >= 3) input.push_back(std::move(path));
  }
  const ClipperLib::PolyFillType fill = clipper_fill(fill_rule_from_byte(fill_rule));
  try {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(input, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, data->paths, fill, fill);
  } catch (const std::exception&) {
    // Clipper refuses only coordinates out of its range, which the
    // clamping above rules out; an empty region is the safe answer.
    data->paths.clear();
  }
  return CrossSectionHandle(std::move(data));
}

ContourList cross_section_to_polygons(const CrossSectionHandle& section) {
  ContourList contours;
  for (const ClipperLib::Path& path : paths_of(section)) {
    Contour contour;
    contour.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path) {
      contour.push_back(GlyphPoint{to_millimetres(p.X), to_millimetres(p.Y)});
    }
    contours.push_back(std::move(contour));
  }
  return contours;
}

double cross_section_area(const CrossSectionHandle& section) {
  double area = 0;
  for (const ClipperLib::Path& path : paths_of(section)) area += ClipperLib::Area(path);
  return area / (kUnitsPerMillimetre * kUnitsPerMillimetre);
}

std::uint64_t cross_section_contour_count(const CrossSectionHandle& section) {
  return paths_of(section).size();
}

bool cross_section_is_empty(const CrossSectionHandle& section) {
  return paths_of(section).empty();
}

CrossSectionHandle copy_cross_section(const CrossSectionHandle& section) {
  auto data = std::make_unique<CrossSectionData>();
  data->paths = paths_of(section);
  return CrossSectionHandle(std::move(data));
}

void drop_cross_section(CrossSectionHandle& handle) {
  handle.data_.reset();
}

}  // namespace brelvo::manifold
