/*
 * Checks how finished objects are spread over square beds, and the grid arithmetic behind it. many
 * makes boxes at scattered places together with their bounds; place_glyphs_on_bed takes both in
 * the same order and moves the triangles. Slots fill from left to right and from the back row
 * forward, then go on to the next plate, 1.2 beds further. centre reads the new position back from
 * the moved triangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keycap/plate_layout.h"

namespace brelvo::keycap {
namespace {

// An object whose one part is a single triangle spanning a w × d × h box
// whose corner sits at (x, y, z).
CharacterObject box_object(double w, double d, double h, double x = 0, double y = 0, double z = 0) {
  // The three corners touch all six sides of the box, so one triangle is enough for the bounds.
  CharacterPart part{"Thân A",
                     "#ffffff",
                     {float(x), float(y), float(z), float(x + w), float(y), float(z + h), float(x),
                      float(y + d), float(z)}};
  // 7 is a stale plate number that placing has to overwrite.
  return {"A", {part}, 7};
}

struct Laid {
  std::vector<CharacterObject> objects;
  std::vector<ObjectBounds> bounds;
};

Laid many(std::size_t count, double w, double d, double h) {
  Laid laid;
  for (std::size_t i = 0; i < count; ++i) {
    // Spread out before placing, so the placement has to move them.
    laid.objects.push_back(box_object(w, d, h, -3.0 * i, 2.0 * i, 1.5));
    laid.bounds.push_back(bounds_of_parts(laid.objects.back().parts));
  }
  return laid;
}

// Works only for the triangle of box_object: corners 0 and 1 span the width, corners 0 and 2 the
// depth.
std::pair<double, double> centre(const CharacterObject& object) {
  const auto& t = object.parts[0].triangles;
  return {(double(t[0]) + double(t[3])) / 2, (double(t[1]) + double(t[7])) / 2};
}

TEST(PlaceGlyphsOnBed, LaysTheGoldenGridOfOneHundredFiftyKeycaps) {
  Laid laid = many(150, 21.2, 21.2, 6);
  auto result = place_glyphs_on_bed(std::move(laid.objects), laid.bounds, 256, 2, CancelFlag(),
                                    {"giữ nguyên"});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->objects.size(), 150u);
  // Slots are 21.2 + 2 = 23.2 apart, ten to a row. Their centres span 9 * 23.2 = 208.8, so the
  // first lies at (256 - 208.8) / 2 = 23.6. Object 149 is slot 49 of plate 1, row 4 and column 9:
  // x = 307.2 + 232.4, y = 232.4 - 4 * 23.2.
  const struct {
    std::size_t index;
    double x, y;
    std::uint64_t plate;
  } golden[] = {{0, 23.6, 232.4, 0},
                {9, 232.4, 232.4, 0},
                {10, 23.6, 209.2, 0},
                {100, 330.8, 232.4, 1},
                {149, 539.6, 139.6, 1}};
  for (const auto& g : golden) {
    const auto [x, y] = centre(result->objects[g.index]);
    EXPECT_NEAR(x, g.x, 1e-4) << g.index;
    EXPECT_NEAR(y, g.y, 1e-4) << g.index;
    EXPECT_EQ(result->objects[g.index].plate, g.plate) << g.index;
    EXPECT_EQ(result->objects[g.index].parts[0].triangles[2], 0.0f) << "on the bed";
  }
  EXPECT_EQ(result->parts.size(), 150u);
  EXPECT_EQ(result->parts[149].triangles, result->objects[149].parts[0].triangles);
  EXPECT_EQ(result->measurements.rong, 256);
  EXPECT_EQ(result->measurements.cao, 256);
  EXPECT_NEAR(result->measurements.day, 6, 1e-6);
  // Warnings handed in come back unchanged.
  EXPECT_EQ(result->warnings, std::vector<std::string>{"giữ nguyên"});
}

TEST(PlaceGlyphsOnBed, FivePlatesLieInRowsOfThree) {
  const PlateGrid grid = plate_grid(21.2, 21.2, 256, 2, 401);
  EXPECT_EQ(grid.columns, 10u);
  EXPECT_EQ(grid.slots, 100u);
  EXPECT_EQ(grid.plates, 5u);
  EXPECT_EQ(grid.plates_per_row, 3u);
  Laid laid = many(401, 21.2, 21.2, 6);
  auto result = place_glyphs_on_bed(std::move(laid.objects), laid.bounds, 256, 2, CancelFlag(), {});
  ASSERT_TRUE(result);
  const double pitch = 256 * 1.2;
  // Object 200 opens plate 2, the third in the first row of plates; object 300 opens plate 3,
  // which starts the next row one pitch lower.
  const auto [x2, y2] = centre(result->objects[200]);
  EXPECT_NEAR(x2, 2 * pitch + 23.6, 1e-4);
  EXPECT_NEAR(y2, 232.4, 1e-4);
  const auto [x3, y3] = centre(result->objects[300]);
  EXPECT_NEAR(x3, 23.6, 1e-4);
  EXPECT_NEAR(y3, 232.4 - pitch, 1e-4);
  EXPECT_EQ(result->objects[400].plate, 4u);
  EXPECT_EQ(result->objects[400].name, "A");
}

TEST(PlaceGlyphsOnBed, AnObjectMustLeaveFiveMillimetresToEachEdge) {
  // 80 - 2 * 5 = 70 mm is the widest that fits, and the limit itself is allowed.
  for (double width : {70.0, 71.0}) {
    Laid laid = many(1, width, 10, 3);
    auto result =
        place_glyphs_on_bed(std::move(laid.objects), laid.bounds, 80, 0, CancelFlag(), {});
    if (width == 70.0) {
      ASSERT_TRUE(result);
      EXPECT_NEAR(centre(result->objects[0]).first, 40, 1e-4);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), kObjectTooLarge);
    }
  }
}

TEST(PlateGrid, CountsSaturateAndNeverFallBelowOne) {
  const double max = double(std::numeric_limits<std::uint64_t>::max());
  // Converting NaN or a value out of range to an integer is undefined in C++, so these have to be
  // caught before the cast.
  EXPECT_EQ(count_at_least_one(std::nan("")), 1u);
  EXPECT_EQ(count_at_least_one(-5), 1u);
  EXPECT_EQ(count_at_least_one(0.5), 1u);
  EXPECT_EQ(count_at_least_one(7.9), 7u);
  EXPECT_EQ(count_at_least_one(std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(count_at_least_one(max * 2), std::numeric_limits<std::uint64_t>::max());
  // Objects of no size and no gap: endless columns and rows, one plate.
  const PlateGrid grid = plate_grid(0, 0, 100, 0, 3);
  // Columns times rows would overflow 64 bits; the product stops at the maximum instead of
  // wrapping to a small number.
  EXPECT_EQ(grid.slots, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(grid.plates, 1u);
  EXPECT_EQ(grid.plates_per_row, 1u);
  // Wider than the bed after the check would let it: still one column.
  EXPECT_EQ(plate_grid(500, 500, 100, 0, 1).columns, 1u);
}

TEST(PlaceGlyphsOnBed, CancelIsSeenBeforeAnObjectAndAfterTheLast) {
  CancelFlag cancel;
  cancel.cancel();
  Laid laid = many(2, 10, 10, 3);
  auto result = place_glyphs_on_bed(std::move(laid.objects), laid.bounds, 100, 2, cancel, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kKeycapCancelled);
  // With no objects there is no check before an object, so only the one after the last can see the
  // cancel.
  auto none = place_glyphs_on_bed({}, {}, 100, 2, cancel, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kKeycapCancelled);
  auto empty = place_glyphs_on_bed({}, {}, 100, 2, CancelFlag(), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->objects.empty());
  EXPECT_EQ(empty->measurements.day, 0);
}

}  // namespace
}  // namespace brelvo::keycap
