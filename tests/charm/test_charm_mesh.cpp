// Meshing of charm solids: the face-down turn, the one-million-triangle
// cap, extrusion along x, and a cancel that stops meshing before the
// solid is evaluated.
#include <gtest/gtest.h>

#include "charm/charm_mesh.h"
#include "charm_rig.h"

namespace brelvo::charm::testing {
namespace {

TEST(CharmMeshTriangles, FaceDownTurnsAboutXAndLifts) {
  manifold::ManifoldMesh mesh{{}, 4, {0, 1, 2}};
  mesh.vertProperties = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  auto up = charm_mesh_triangles(mesh, false, 8);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(*up, (Triangles{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  auto down = charm_mesh_triangles(mesh, true, 8);
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(*down, (Triangles{1, -2, 5, 4, -5, 2, 7, -8, -1}));
}

TEST(CharmMeshTriangles, AMillionTrianglesPassAndOneMoreFails) {
  manifold::ManifoldMesh mesh{{0, 0, 0}, 3, {}};
  mesh.triVerts.assign(3 * kCharmTriangleCap, 0);
  auto at_cap = charm_mesh_triangles(mesh, false, 0);
  ASSERT_TRUE(at_cap.has_value());
  EXPECT_EQ(at_cap->size(), 9 * kCharmTriangleCap);
  mesh.triVerts.insert(mesh.triVerts.end(), {0, 0, 0});
  auto over = charm_mesh_triangles(mesh, false, 0);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Charm vượt một triệu tam giác.");
}

TEST_F(CharmTest, ExtrudeAlongXSpansBothOrdersAndMeshesOutward) {
  const auto unit = manifold::cross_section_square(1, 1, false);
  for (auto [a, b] : {std::pair{5.0, 2.0}, std::pair{2.0, 5.0}}) {
    auto solid = extrude_along_x(unit, a, b);
    auto triangles = charm_solid_to_mesh(solid, false, 0, cancel, context);
    ASSERT_TRUE(triangles.has_value()) << triangles.error();
    const Bounds box = bounds_of(*triangles);
    EXPECT_NEAR(box.min[0], 2, 1e-6);
    EXPECT_NEAR(box.max[0], 5, 1e-6);
    EXPECT_NEAR(box.max[1], 1, 1e-6);
    EXPECT_NEAR(box.max[2], 1, 1e-6);
    EXPECT_NEAR(volume_of(*triangles), 3, 1e-5);
    EXPECT_TRUE(closed_and_oriented(*triangles));
  }
}

TEST_F(CharmTest, CancelStopsMeshingBeforeEvaluation) {
  auto solid = manifold::extrude_cross_section(manifold::cross_section_square(1, 1, false), 1);
  cancel.cancel();
  auto meshed = charm_solid_to_mesh(solid, false, 0, cancel, context);
  ASSERT_FALSE(meshed.has_value());
  EXPECT_EQ(meshed.error(), kCharmCancelledText);
  EXPECT_EQ(check_charm_cancelled(CancelFlag{}, context).has_value(), true);
  manifold::execution_context_cancel(context);
  EXPECT_EQ(check_charm_cancelled(CancelFlag{}, context).error(), kCharmCancelledText);
}

}  // namespace
}  // namespace brelvo::charm::testing
