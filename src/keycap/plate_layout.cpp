/*
 * Arranges finished objects on as many square plates as they need. The largest width and depth
 * over all boxes set one common cell size, from which the grid and the plate count follow. Each
 * object's index then gives its plate, row and column, and its corners are shifted there from the
 * place its box describes. The shifted parts are finally copied into one flat list beside the
 * objects.
 */
#include "keycap/plate_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brelvo::keycap {
namespace {

constexpr double kEdgeMargin = 10;  // 5 mm to each edge
// Plates repeat every 1.2 bed lengths: a bed of 200 gives a step of 240 and leaves 40 between
// plates.
constexpr double kPlatePitch = 1.2;
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  // Dividing the limit detects overflow before the product can wrap; the zero test protects that
  // division.
  if (a != 0 && b > kMaxCount / a) return kMaxCount;
  return a * b;
}

std::uint64_t ceiling_division(std::uint64_t a, std::uint64_t b) {
  // Adding the remainder's share separately avoids the overflow that a + b - 1 could cause. 7 / 3
  // gives 2 + 1 = 3; b must not be zero.
  return a / b + (a % b != 0 ? 1 : 0);
}

// The smallest g with g × g >= n.
std::uint64_t ceiling_square_root(std::uint64_t n) {
  // The square root in doubles may be slightly off for large n, so the loops correct it in whole
  // numbers. For 5 it starts at 2, and since 4 < 5 it ends at 3.
  auto g = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (g > 0 && saturating_product(g, g) >= n && saturating_product(g - 1, g - 1) >= n) --g;
  while (saturating_product(g, g) < n) ++g;
  return g;
}

// The largest (max - min) over the boxes on one axis; NaN is skipped.
template <class Extent>
double largest_extent(const std::vector<ObjectBounds>& bounds, Extent extent) {
  double largest = 0;
  for (const auto& box : bounds) {
    const double size = extent(box);
    // Starting from 0 also discards an empty box, whose size is minus infinity.
    if (!std::isnan(size)) largest = std::max(largest, size);
  }
  return largest;
}

void shift_part(CharacterPart& part, const double shift[3]) {
  for (std::size_t i = 0; i < part.triangles.size(); ++i) {
    part.triangles[i] = static_cast<float>(static_cast<double>(part.triangles[i]) + shift[i % 3]);
  }
}

}  // namespace

ObjectBounds bounds_of_parts(const std::vector<CharacterPart>& parts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double low[3] = {inf, inf, inf};
  double high[3] = {-inf, -inf, -inf};
  for (const auto& part : parts) {
    for (std::size_t i = 0; i < part.triangles.size(); ++i) {
      const double value = part.triangles[i];
      if (std::isnan(value)) continue;
      low[i % 3] = std::min(low[i % 3], value);
      high[i % 3] = std::max(high[i % 3], value);
    }
  }
  return {low[0], low[1], low[2], high[0], high[1], high[2]};
}

std::uint64_t count_at_least_one(double value) {
  // Written as a negation so that NaN takes this branch too. The next test is needed because
  // converting a double of 2^64 or more is undefined.
  if (!(value >= 1)) return 1;
  if (value >= 18446744073709551616.0) return kMaxCount;
  return static_cast<std::uint64_t>(value);
}

PlateGrid plate_grid(double cell_width, double cell_depth, double bed, double gap,
                     std::uint64_t objects) {
  PlateGrid grid;
  // n cells need n × width + (n - 1) × gap, so one gap is added to the usable length before
  // dividing. Bed 200, width 18 and gap 2 give 192 / 20 = 9.6, hence 9 columns spanning 178 of the
  // 190 available.
  grid.columns = count_at_least_one(std::floor((bed - kEdgeMargin + gap) / (cell_width + gap)));
  grid.rows = count_at_least_one(std::floor((bed - kEdgeMargin + gap) / (cell_depth + gap)));
  grid.slots = saturating_product(grid.columns, grid.rows);
  grid.plates = ceiling_division(objects, grid.slots);
  grid.plates_per_row = ceiling_square_root(grid.plates);
  return grid;
}

Expected<CharacterResult, std::string> place_glyphs_on_bed(std::vector<CharacterObject> objects,
                                                           const std::vector<ObjectBounds>& bounds,
                                                           double bed, double gap,
                                                           const CancelFlag& cancel,
                                                           std::vector<std::string> warnings) {
  const double m = largest_extent(bounds, [](const ObjectBounds& b) { return b.max_x - b.min_x; });
  const double l = largest_extent(bounds, [](const ObjectBounds& b) { return b.max_y - b.min_y; });
  // An object that passes fits at least one cell, so the minimum count of one is never forced on a
  // bed too small for it.
  if (m + kEdgeMargin > bed || l + kEdgeMargin > bed)
    return unexpected(std::string(kObjectTooLarge));

  const PlateGrid grid = plate_grid(m, l, bed, gap, objects.size());
  const auto cols = static_cast<double>(grid.columns);
  const auto rows = static_cast<double>(grid.rows);
  // Centre of the first column with the whole grid centred on the bed: 9 + (200 - 178) / 2 = 20 in
  // the example of 9 columns.
  const double first_x = m / 2 + (bed - (cols * m + (cols - 1) * gap)) / 2;
  const double first_down = l / 2 + (bed - (rows * l + (rows - 1) * gap)) / 2;
  const double pitch = bed * kPlatePitch;

  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (cancel.is_cancelled()) return unexpected(std::string(kKeycapCancelled));
    // With 81 slots per plate, object 85 goes to plate 1, slot 4. Slots is at least 1, so neither
    // division can fail.
    const std::uint64_t slot = i % grid.slots;
    const std::uint64_t plate = i / grid.slots;
    const auto column = static_cast<double>(slot % grid.columns);
    const auto row = static_cast<double>(slot / grid.columns);
    const auto plate_column = static_cast<double>(plate % grid.plates_per_row);
    const auto plate_row = static_cast<double>(plate / grid.plates_per_row);
    const double x = plate_column * pitch + first_x + column * (m + gap);
    // Rows and further plate rows run towards smaller y, starting from the bed's far edge.
    const double y = bed - first_down - row * (l + gap) - plate_row * pitch;
    // `bounds` must hold one box per object in the same order, measured before any shift.
    const ObjectBounds& box = bounds[i];
    const double shift[3] = {x - (box.min_x + box.max_x) / 2, y - (box.min_y + box.max_y) / 2,
                             -box.min_z};
    objects[i].plate = plate;
    for (auto& part : objects[i].parts) shift_part(part, shift);
  }
  if (cancel.is_cancelled()) return unexpected(std::string(kKeycapCancelled));

  CharacterResult result;
  const double tallest =
      largest_extent(bounds, [](const ObjectBounds& b) { return b.max_z - b.min_z; });
  for (const auto& object : objects) {
    // The parts are copied before the objects are moved away; the other order would leave nothing
    // to copy.
    result.parts.insert(result.parts.end(), object.parts.begin(), object.parts.end());
  }
  result.objects = std::move(objects);
  result.measurements = {bed, bed, tallest};
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace brelvo::keycap
