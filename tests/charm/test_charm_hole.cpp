// The hanging hole: placement warnings, profiles, a line that misses the
// body, several pieces on the line, chamfer sizes, the closure test and
// its corner texts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "charm/charm_hole.h"
#include "charm_rig.h"

namespace brelvo::charm::testing {
namespace {

TEST(CharmHoleLines, IntervalsPairCrossingsAndDropNarrowOnes) {
  EXPECT_EQ(keep_wide_intervals({}), std::vector<Interval>{});
  EXPECT_EQ(keep_wide_intervals({1, 2, 3}), (std::vector<Interval>{{1, 2}}));
  EXPECT_EQ(keep_wide_intervals({0, 0.001, 1, 1.0011, 5, 6}),
            (std::vector<Interval>{{1, 1.0011}, {5, 6}}));
  const manifold::ContourList two{square_ring(-10, -2, 4), square_ring(3, -2, 4)};
  EXPECT_EQ(line_intervals(two, 0), (std::vector<Interval>{{-10, -6}, {3, 7}}));
  EXPECT_TRUE(line_intervals(two, 40).empty());
}

TEST(CharmHoleClosure, CornerTextsAndClosedMeshes) {
  EXPECT_EQ(corner_key(1.25f, -3.0f, 0.8f), "1.2500,-3.0000,0.8000");
  // A tetrahedron, outward.
  const Triangles tetra{0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                        0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(triangles_closed(tetra));
  EXPECT_FALSE(triangles_closed(Triangles(tetra.begin(), tetra.end() - 9)));
  // Degenerate triangles are not counted; nothing counted is closed.
  Triangles with_sliver = tetra;
  with_sliver.insert(with_sliver.end(), {0, 0, 0, 0, 0, 0, 1, 1, 1});
  EXPECT_TRUE(triangles_closed(with_sliver));
  EXPECT_TRUE(triangles_closed({}));
  // Corners within the printed precision are one corner.
  Triangles nudged = tetra;
  nudged[0] = 0.00001f;
  EXPECT_TRUE(triangles_closed(nudged));
}

class CharmHoleTest : public CharmTest {
 protected:
  // A disc 16 mm across, `day` thick.
  manifold::CrossSectionHandle disc = manifold::cross_section_circle(8, 96);

  std::vector<std::string> warnings_of(const HoleSettings& settings) {
    auto body = manifold::extrude_cross_section(disc, settings.day);
    std::vector<std::string> warnings{"earlier"};
    auto pierced = pierce_charm_hole(body, disc, settings, warnings, cancel, context);
    EXPECT_TRUE(pierced.has_value()) << (pierced ? "" : pierced.error());
    EXPECT_EQ(warnings.front(), "earlier");
    warnings.erase(warnings.begin());
    return warnings;
  }
  // The 48-corner profile of a 4 mm hole.
  static double profile_area() { return 24 * 4 * std::sin(2 * std::numbers::pi / 48); }
  static HoleSettings settings(const char* mode = "noi") {
    HoleSettings s;
    s.hole.d = 4;
    s.mode = mode;
    s.height = 1;
    s.day = 8;
    return s;
  }
};

TEST_F(CharmHoleTest, PlacementWarnings) {
  struct Case {
    const char* name;
    std::function<void(HoleSettings&)> change;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"centred", [](HoleSettings&) {}, {}},
      {"high", [](HoleSettings& s) { s.hole.lechZ = 1.5; }, {"nóc lỗ quá mỏng"}},
      {"low", [](HoleSettings& s) { s.hole.lechZ = -1.5; }, {"đáy lỗ sát mặt dưới"}},
      {"pocket",
       [](HoleSettings& s) {
         s.mode = "kham";
         s.height = 2;
       },
       {"hốc chữ chạm lỗ"}},
      {"round at 1", [](HoleSettings& s) { s.hole.lechZ = 1; }, {}},
      {"drop at 1",
       [](HoleSettings& s) {
         s.hole.lechZ = 1;
         s.hole.hinh = "giot";
       },
       {"nóc lỗ quá mỏng"}},
      {"upright slot",
       [](HoleSettings& s) {
         s.hole.slot = 6;
         s.hole.huongSlot = "doc";
       },
       {"đáy lỗ sát mặt dưới", "nóc lỗ quá mỏng"}},
      {"lying slot", [](HoleSettings& s) { s.hole.slot = 6; }, {}},
      {"missing", [](HoleSettings& s) { s.hole.lech = 40; }, {"lỗ không xuyên qua thân"}},
  };
  for (const auto& c : cases) {
    HoleSettings s = settings();
    c.change(s);
    EXPECT_EQ(warnings_of(s), c.warnings) << c.name;
  }
}

TEST_F(CharmHoleTest, TunnelPiercesTheBodyWithChamferedMouths) {
  auto body = manifold::extrude_cross_section(disc, 8);
  auto whole = charm_solid_to_mesh(body, false, 0, cancel, context);
  ASSERT_TRUE(whole.has_value());
  std::vector<double> volumes;
  for (double vat : {0.0, 0.6}) {
    HoleSettings s = settings();
    s.hole.vat = vat;
    std::vector<std::string> warnings;
    auto pierced = pierce_charm_hole(body, disc, s, warnings, cancel, context);
    ASSERT_TRUE(pierced.has_value()) << pierced.error();
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(closed_and_oriented(pierced->mesh));
    volumes.push_back(volume_of(pierced->mesh));
    const Bounds box = bounds_of(pierced->mesh);
    EXPECT_NEAR(box.max[2], 8, 1e-5);
  }
  const double full = volume_of(*whole);
  // The plain tunnel takes its profile times the mean chord of the disc
  // over the profile; the chamfers take more.
  EXPECT_NEAR(full - volumes[0], profile_area() * 16 * (1 - 1.0 / 128), 1.0);
  EXPECT_GT(volumes[0] - volumes[1], 0.5);

  // Turned by 90 degrees the tunnel runs along y; a full turn either way
  // is the same hole as none.
  std::vector<double> turned;
  for (double goc : {0.0, 90.0, 360.0, -360.0}) {
    HoleSettings s = settings();
    s.hole.goc = goc;
    std::vector<std::string> warnings;
    auto pierced = pierce_charm_hole(body, disc, s, warnings, cancel, context);
    ASSERT_TRUE(pierced.has_value());
    turned.push_back(volume_of(pierced->mesh));
  }
  for (double v : turned) EXPECT_NEAR(v, turned[0], 0.05);
}

TEST_F(CharmHoleTest, TwoPiecesOnTheLineGiveTwoTunnelsAndFourChamfers) {
  auto pieces =
      manifold::cross_section_from_polygons({square_ring(-12, -4, 8), square_ring(4, -4, 8)}, 0);
  auto body = manifold::extrude_cross_section(pieces, 8);
  std::vector<double> volumes;
  for (double vat : {0.0, 0.6}) {
    HoleSettings s = settings();
    s.hole.vat = vat;
    std::vector<std::string> warnings;
    auto pierced = pierce_charm_hole(body, pieces, s, warnings, cancel, context);
    ASSERT_TRUE(pierced.has_value());
    EXPECT_TRUE(closed_and_oriented(pierced->mesh));
    volumes.push_back(volume_of(pierced->mesh));
  }
  const double tunnel = 16 * profile_area();
  EXPECT_NEAR(2 * 8 * 8 * 8 - volumes[0], tunnel, 0.5);
  const double one_set = volumes[0] - volumes[1];
  EXPECT_GT(one_set, 0.5);

  // A wall 0.2 mm thin gets no chamfer, nor does a chamfer of 0.05.
  auto wall =
      manifold::cross_section_from_polygons({{{-0.1, -6}, {0.1, -6}, {0.1, 6}, {-0.1, 6}}}, 0);
  auto thin = manifold::extrude_cross_section(wall, 8);
  std::vector<std::size_t> sizes;
  for (double vat : {0.6, 0.05, 0.0}) {
    HoleSettings s = settings();
    s.hole.vat = vat;
    std::vector<std::string> warnings;
    auto pierced = pierce_charm_hole(thin, wall, s, warnings, cancel, context);
    ASSERT_TRUE(pierced.has_value());
    sizes.push_back(pierced->mesh.size());
  }
  EXPECT_EQ(sizes[0], sizes[2]);
  EXPECT_EQ(sizes[1], sizes[2]);
}

TEST_F(CharmHoleTest, CancelEndsTheHole) {
  auto body = manifold::extrude_cross_section(disc, 8);
  cancel.cancel();
  std::vector<std::string> warnings{"kept"};
  auto pierced = pierce_charm_hole(body, disc, settings(), warnings, cancel, context);
  ASSERT_FALSE(pierced.has_value());
  EXPECT_EQ(pierced.error(), kCharmCancelledText);
}

}  // namespace
}  // namespace brelvo::charm::testing
