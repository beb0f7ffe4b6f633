/*
 * Flattens glyph outlines into contours of straight edges and provides helpers that measure
 * contours, look up glyphs and test text. The drawing calls move the pen and send their points
 * through `append`, where the limit and cancel flag are applied; `finish` then moves the collected
 * points into the contour list. The stopped flag is never reset and the contours may then be cut
 * short, so `stopped()` matters before they are used.
 */
#include "fonts/glyph_outlines.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "fonts/font_pack_text.h"

namespace brelvo::fonts {

namespace {

constexpr double kPieceLengthMm = 0.08;
constexpr std::uint32_t kMinCurvePieces = 2;
constexpr std::uint32_t kMaxCurvePieces = 64;
constexpr double kMinRegionArea = 0.0001;

// √(dx² + dy²) rather than std::hypot: the square root is correctly
// rounded everywhere, hypot differs between C libraries, and both builds
// must cut a curve into the same number of pieces.
double distance(const OutlinePoint& a, const OutlinePoint& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// ceil of a non-negative value as an unsigned count; NaN and negative
// values give 0, values past the type's range its largest value.
std::uint32_t saturating_ceil(double value) {
  // Written as a negated test because NaN fails every comparison and so leaves here too.
  if (!(value > 0)) return 0;
  double up = std::ceil(value);
  // Must come before the cast: converting a double outside the target type's range is undefined
  // behaviour.
  if (up >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(up);
}

}  // namespace

FlattenOutline::FlattenOutline(double scale, CancelFlag cancel)
    : cancel_(std::move(cancel)), scale_(scale) {}

// The limit and the cancel flag are checked for each point, so even a long curve stops partway.
// The total runs across all contours and includes points of contours dropped later.
void FlattenOutline::append(double x, double y) {
  if (point_total_ >= kFlattenPointLimit || cancel_.is_cancelled()) {
    stopped_ = true;
    return;
  }
  ++point_total_;
  current_.push_back({x, y});
}

void FlattenOutline::finish() {
  // The `clear` below gives the moved-from vector a known empty state, so a second `finish` in a
  // row adds nothing.
  if (current_.size() >= 3) contours_.push_back(std::move(current_));
  current_.clear();
}

std::uint32_t FlattenOutline::curve_pieces(double length) const {
  // For example, 1,000 units at 0.01 mm per unit are 10 mm; 10 / 0.08 = 125, whose root 11.18
  // rounds up to 12 pieces. A zero length still gives 2.
  std::uint32_t pieces = saturating_ceil(std::sqrt(length * scale_ / kPieceLengthMm));
  if (pieces < kMinCurvePieces) pieces = kMinCurvePieces;
  if (pieces > kMaxCurvePieces) pieces = kMaxCurvePieces;
  return pieces;
}

void FlattenOutline::move_to(float x, float y) {
  // Keeps a contour that was not closed before the next one starts.
  finish();
  point_ = {x, y};
  append(point_.x, point_.y);
}

void FlattenOutline::line_to(float x, float y) {
  point_ = {x, y};
  append(point_.x, point_.y);
}

void FlattenOutline::quad_to(float x1, float y1, float x, float y) {
  const OutlinePoint p0 = point_;
  const OutlinePoint p1{x1, y1};
  const OutlinePoint p2{x, y};
  const std::uint32_t pieces = curve_pieces(distance(p0, p1) + distance(p1, p2));
  if (point_total_ < kFlattenPointLimit) {
    // Starts at 1 because the pen's point is already in the contour. The last step has t = 1
    // exactly, so the curve ends on p2 without rounding drift.
    for (std::uint32_t i = 1; i <= pieces; ++i) {
      const double t = static_cast<double>(i) / pieces;
      const double u = 1 - t;
      const double a = u * u;
      const double b = 2 * u * t;
      const double c = t * t;
      append(a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y);
    }
  } else {
    stopped_ = true;
  }
  point_ = p2;
}

void FlattenOutline::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  const OutlinePoint p0 = point_;
  const OutlinePoint p1{x1, y1};
  const OutlinePoint p2{x2, y2};
  const OutlinePoint p3{x, y};
  const std::uint32_t pieces = curve_pieces(distance(p0, p1) + distance(p1, p2) + distance(p2, p3));
  if (point_total_ < kFlattenPointLimit) {
    for (std::uint32_t i = 1; i <= pieces; ++i) {
      const double t = static_cast<double>(i) / pieces;
      const double u = 1 - t;
      // Cubic Bernstein weights, which sum to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
      const double a = u * u * u;
      const double b = 3 * u * u * t;
      const double c = 3 * u * t * t;
      const double d = t * t * t;
      append(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y);
    }
  } else {
    stopped_ = true;
  }
  point_ = p3;
}

void FlattenOutline::close() {
  finish();
}

std::optional<uint16_t> glyph_index_for_char(const FontFace& face, char32_t character) {
  return face.glyph_index(character);
}

double signed_area(const OutlineContour& contour) {
  const std::size_t count = contour.size();
  if (count < 2) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const OutlinePoint& a = contour[i];
    // The modulo joins the last point to the first. If the contour already repeats its start
    // point, that extra edge adds 0.
    const OutlinePoint& b = contour[(i + 1) % count];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

std::vector<Region> collect_nonzero_area_contours(const std::vector<OutlineContour>& contours) {
  std::vector<Region> regions;
  for (const OutlineContour& contour : contours) {
    // The comparison is signed: a counter-clockwise unit square gives 1 and passes, while the same
    // square clockwise gives -1 and is left out, as are tiny slivers.
    if (signed_area(contour) >= kMinRegionArea) regions.push_back(Region{contour, {}});
  }
  return regions;
}

namespace {

// Calls `test` on every scalar value of the text; ill-formed bytes are
// stepped over one at a time.
template <class Test>
bool any_code_point(std::string_view text, Test test) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A successful call must advance `pos` itself, since the loop only does so for ill-formed
    // bytes.
    std::optional<char32_t> code = unicode::next_code_point(text, pos);
    if (!code) {
      ++pos;
      continue;
    }
    if (test(*code)) return true;
  }
  return false;
}

}  // namespace

bool has_control_chars(std::string_view text) {
  // Tab and carriage return count as control characters here; only line feed is exempt.
  return any_code_point(
      text, [](char32_t c) { return (c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F); });
}

bool contains_whitespace(std::string_view text) {
  return any_code_point(text, [](char32_t c) { return unicode::is_white_space(c); });
}

std::string_view font_pack_invalid_error() {
  return kFontPackInvalidText;
}

std::string_view invalid_hole_outline_error() {
  return "Đường bao lỗ font không hợp lệ.";
}

}  // namespace brelvo::fonts
