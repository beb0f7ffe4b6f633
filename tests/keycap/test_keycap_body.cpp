/*
 * Checks the keycap's body mesh in stages: the rounded outline ring, the profile that shrinks it
 * towards the top, and the triangles built from both. The body comes open at the top together with
 * its top outline. A caller closes it by triangulating a face over that same outline, and the last
 * test does so to check the solid.
 */
#include <gtest/gtest.h>

#include "keycap/keycap_body.h"
#include "mesh_check.h"

namespace brelvo::keycap {
namespace {

TEST(RoundedRectRing, StartsOnTheRightSideAndTurnsCounterClockwise) {
  const Ring3 ring = rounded_rect_ring(8.55, 3.2, 0);
  ASSERT_EQ(ring.size(), 52u);
  // Each corner arc has 13 points, 4 × 13 = 52. Point 0 sits at y = 8.55 − 3.2 = 5.35; points 12
  // and 13 are joined by a straight side.
  EXPECT_NEAR(ring[0].x, 8.55, 1e-12);
  EXPECT_NEAR(ring[0].y, 5.35, 1e-12);
  EXPECT_NEAR(ring[12].x, 5.35, 1e-12);
  EXPECT_NEAR(ring[12].y, 8.55, 1e-12);
  EXPECT_NEAR(ring[13].x, -5.35, 1e-12);
  EXPECT_NEAR(ring[13].y, 8.55, 1e-12);
  EXPECT_EQ(ring[0].z, 0);
  EXPECT_GT(signed_area(flatten_ring(ring)), 0);
}

TEST(ShellProfile, RoundsInThroughAnArcThenAChamfer) {
  const auto profile = shell_profile();
  ASSERT_EQ(profile.size(), 9u);
  EXPECT_EQ(profile[1].height, 4.42);
  EXPECT_NEAR(profile[7].inset, 0.410051, 1e-6);
  EXPECT_NEAR(profile[7].height, 5.409949, 1e-6);
  EXPECT_EQ(profile[8].inset, 1);
  EXPECT_EQ(profile[8].height, 6);
}

TEST(KeycapBody, HasItsTrianglesBoxAndTopOutline) {
  auto body = build_keycap_body();
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->triangles.size() / 9, 1530u);
  double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
  for (std::size_t i = 0; i < body->triangles.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], body->triangles[i]);
    high[i % 3] = std::max(high[i % 3], body->triangles[i]);
  }
  EXPECT_NEAR(low[0], -10.6, 1e-12);
  EXPECT_NEAR(high[0], 10.6, 1e-12);
  EXPECT_NEAR(low[1], -10.6, 1e-12);
  EXPECT_NEAR(high[1], 10.6, 1e-12);
  EXPECT_EQ(low[2], 0);
  EXPECT_EQ(high[2], 6);
  ASSERT_EQ(body->top_outline.size(), 52u);
  // The outer half-width less the profile's last inset: 10.6 − 1 = 9.6.
  EXPECT_NEAR(body->top_outline[0].x, 9.6, 1e-12);
  EXPECT_NEAR(body->top_outline[0].y, 6.0, 1e-12);
}

TEST(KeycapBody, WithAPlainTopIsClosedOrientedAndHasVolume) {
  auto body = build_keycap_body();
  ASSERT_TRUE(body);
  TriangleList whole = body->triangles;
  EXPECT_GT(testing::open_edges(whole), 0u);  // open at the top
  ASSERT_TRUE(triangulate_face(whole, body->top_outline, {}, kTopHeight, true));
  // A face over 52 points without holes takes 50 triangles: 1530 + 50.
  EXPECT_EQ(whole.size() / 9, 1580u);
  EXPECT_EQ(testing::open_edges(whole), 0u);
  // Less than the solid block (21.2² × 6), more than the top plate alone.
  const double volume = testing::signed_volume(whole);
  EXPECT_GT(volume, 19.2 * 19.2 * 1.5);
  EXPECT_LT(volume, 21.2 * 21.2 * 6);
}

}  // namespace
}  // namespace brelvo::keycap
