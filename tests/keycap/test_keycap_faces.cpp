/*
 * Checks the two building blocks of a keycap mesh: flat faces from triangulate_face and the wall
 * bands between two rings. Both append to a TriangleList, nine numbers per triangle, and the order
 * of the corners decides which way a triangle faces. The tests therefore look at triangle counts,
 * areas and normals rather than at one particular triangulation.
 */
#include <gtest/gtest.h>

#include "keycap/keycap_faces.h"
#include "mesh_check.h"

namespace brelvo::keycap {
namespace {

using testing::normal_z;
using testing::square_ring;

const Ring kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(TriangulateFace, ARepeatedClosingPointIsLeftOut) {
  TriangleList plain, closed;
  Ring repeated = kSquare;
  repeated.push_back({0, 0});
  ASSERT_TRUE(triangulate_face(plain, kSquare, {}, 2, true));
  ASSERT_TRUE(triangulate_face(closed, repeated, {}, 2, true));
  // Two triangles of nine numbers; a closing point that was kept would add a third, empty one.
  EXPECT_EQ(plain.size(), 18u);
  EXPECT_EQ(plain, closed);
  for (std::size_t i = 2; i < plain.size(); i += 3) EXPECT_EQ(plain[i], 2.0);
}

TEST(TriangulateFace, WindingFollowsTheAskedFacingWhateverTheRingDirection) {
  const Ring clockwise(kSquare.rbegin(), kSquare.rend());
  for (const Ring& ring : {kSquare, clockwise}) {
    for (bool up : {true, false}) {
      TriangleList list;
      ASSERT_TRUE(triangulate_face(list, ring, {}, 0, up));
      ASSERT_EQ(list.size() / 9, 2u);
      for (std::size_t t = 0; t < 2; ++t) EXPECT_EQ(normal_z(list, t) > 0, up);
    }
  }
}

TEST(TriangulateFace, AHoleOfMPointsInARingOfNGivesNPlusMTriangles) {
  const Ring outer = testing::circle_ring(0, 0, 10, 20);
  for (bool hole_clockwise : {true, false}) {
    const Ring hole = testing::circle_ring(1, 0, 3, 7, !hole_clockwise);
    TriangleList list;
    ASSERT_TRUE(triangulate_face(list, outer, {hole}, 1, true));
    // n points with h holes give n + 2h - 2 triangles: 27 + 2 - 2 = 27.
    ASSERT_EQ(list.size() / 9, 27u);
    double area = 0;
    for (std::size_t t = 0; t < 27; ++t) {
      EXPECT_GT(normal_z(list, t), 0);
      // Half the cross product is the triangle's area. The sum catches overlaps and a covered
      // hole, which the count alone would miss.
      area += normal_z(list, t) / 2;
    }
    EXPECT_NEAR(area, signed_area(outer) + signed_area(testing::circle_ring(1, 0, 3, 7, false)),
                1e-9);
  }
}

TEST(TriangulateFace, AFaceWithoutAreaFailsAndAppendsNothing) {
  // The three numbers already in the list show that a failure leaves earlier content as it was.
  TriangleList list = {1, 2, 3};
  auto result = triangulate_face(list, {{0, 0}, {1, 1}, {2, 2}}, {}, 0, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kFaceEmpty);
  EXPECT_EQ(list, (TriangleList{1, 2, 3}));
}

TEST(Walls, OutwardAndInwardWallsFaceOppositeWays) {
  const Ring3 lower = lift_ring(square_ring(0, 0, 1), 0);
  const Ring3 upper = lift_ring(square_ring(0, 0, 1), 1);
  TriangleList outward, inward;
  append_outward_wall(outward, lower, upper);
  append_inward_wall(inward, lower, upper);
  ASSERT_EQ(outward.size(), 8u * 9);
  // The first quad lies on y = -1: outward faces -y.
  const double ux = outward[3] - outward[0], uz = outward[5] - outward[2];
  const double vx = outward[6] - outward[0], vz = outward[8] - outward[2];
  EXPECT_LT(uz * vx - ux * vz, 0);
  // Both walls start at the same corner and swap the other two, which turns the normal round.
  EXPECT_EQ(TriangleList(inward.begin(), inward.begin() + 3),
            TriangleList(outward.begin(), outward.begin() + 3));
  EXPECT_EQ(TriangleList(inward.begin() + 3, inward.begin() + 6),
            TriangleList(outward.begin() + 6, outward.begin() + 9));
}

}  // namespace
}  // namespace brelvo::keycap
