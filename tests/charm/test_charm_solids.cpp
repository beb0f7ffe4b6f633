// The charm of one glyph: body sizes and forms, the welding of a hugging
// body, relief depths, the face-down turn, clipped and empty letters, and
// glyphs without geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "charm/charm_solids.h"
#include "charm_rig.h"

namespace brelvo::charm::testing {
namespace {

using Pieces = Expected<CharmPieces, std::string>;

class CharmSolidsTest : public CharmTest {
 protected:
  Pieces build(const Glyph& glyph, const CharmParameters& p) {
    return charm_mesh_builder(glyph, p, cancel, context);
  }
  CharmPieces built(const Glyph& glyph, const CharmParameters& p) {
    auto pieces = build(glyph, p);
    EXPECT_TRUE(pieces.has_value()) << (pieces ? "" : pieces.error());
    return pieces ? std::move(*pieces) : CharmPieces{};
  }
};

const Glyph kSmall = glyph_of({square_ring(-2, -3, 5)});

TEST_F(CharmSolidsTest, RoundBodyIsSizePlusSixAcross) {
  const auto charm = built(kSmall, parameters("noi", "tron"));
  ASSERT_EQ(charm.parts.size(), 2u);
  EXPECT_EQ(charm.parts[0].name, "Thân A");
  EXPECT_EQ(charm.parts[0].color, "#112233");
  EXPECT_EQ(charm.parts[1].name, "Chữ A");
  EXPECT_EQ(charm.parts[1].color, "#A1b2C3");
  const Bounds body = bounds_of(charm.parts[0].triangles);
  EXPECT_NEAR(body.min[0], -8, 1e-4);
  EXPECT_NEAR(body.max[0], 8, 1e-4);
  EXPECT_NEAR(body.max[2], 8, 1e-6);
  EXPECT_NEAR(volume_of(charm.parts[0].triangles),
              96 * 0.5 * 64 * std::sin(2 * std::numbers::pi / 96) * 8, 0.1);
  EXPECT_TRUE(charm.warnings.empty());
  for (const auto& part : charm.parts) EXPECT_TRUE(closed_and_oriented(part.triangles));
}

TEST_F(CharmSolidsTest, WideLettersOverflowTheRoundBodyAndAreClipped) {
  const auto charm = built(glyph_of({square_ring(-10, -1, 20)}), parameters("noi", "tron"));
  EXPECT_EQ(charm.warnings, std::vector<std::string>{"chữ tràn thân"});
  ASSERT_EQ(charm.parts.size(), 2u);
  const Bounds letters = bounds_of(charm.parts[1].triangles);
  EXPECT_GE(letters.min[0], -8 - 1e-4);
  EXPECT_LE(letters.max[0], 8 + 1e-4);
  EXPECT_TRUE(closed_and_oriented(charm.parts[1].triangles));
}

TEST_F(CharmSolidsTest, SquareCornersFollowBoGocWithinTheirLimit) {
  struct Case {
    double boGoc, radius;
  };
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{20, 7.9}}) {
    CharmParameters p = parameters("noi", "vuong");
    p.charm.boGoc = c.boGoc;
    std::vector<std::string> warnings;
    auto glyph = manifold::cross_section_from_polygons({kSmall.regions[0].outer}, 0);
    auto section = charm_body_section(glyph, p, warnings, cancel);
    ASSERT_TRUE(section.has_value());
    const double r = c.radius;
    // A 48-step rounding loses a little of each quarter circle.
    const double quarter_loss =
        r * r * (std::numbers::pi - 48 / 2.0 * std::sin(2 * std::numbers::pi / 48)) / 4;
    EXPECT_NEAR(manifold::cross_section_area(*section),
                256 - (4 - std::numbers::pi) * r * r - 4 * quarter_loss, 0.05)
        << c.boGoc;
  }
}

TEST_F(CharmSolidsTest, HuggingBodyWeldsNearPiecesAndWarnsOfFarOnes) {
  CharmParameters p = parameters("noi", "om");
  struct Case {
    double apart;
    bool loose;
  };
  for (const Case c : {Case{5, false}, Case{30, true}}) {
    const Glyph glyph = glyph_of({square_ring(-4, -2, 4), square_ring(c.apart, -2, 4)});
    std::vector<std::string> warnings;
    auto area =
        manifold::cross_section_from_polygons({glyph.regions[0].outer, glyph.regions[1].outer}, 0);
    auto section = charm_body_section(area, p, warnings, cancel);
    ASSERT_TRUE(section.has_value());
    EXPECT_EQ(manifold::cross_section_contour_count(*section), c.loose ? 2u : 1u) << c.apart;
    EXPECT_EQ(warnings.size(), c.loose ? 1u : 0u);
    if (c.loose) {
      EXPECT_EQ(warnings[0], "còn mảnh rời");
    }
  }
  // The first closing radius alone leaves the 5 mm pair apart.
  const Glyph pair = glyph_of({square_ring(-4, -2, 4), square_ring(5, -2, 4)});
  auto base = manifold::cross_section_offset(
      manifold::cross_section_from_polygons({pair.regions[0].outer, pair.regions[1].outer}, 0), 1.6,
      1, 2, 48);
  auto closed = manifold::cross_section_offset(manifold::cross_section_offset(base, 0.8, 1, 2, 48),
                                               -0.8, 1, 2, 48);
  EXPECT_EQ(manifold::cross_section_contour_count(closed), 2u);
  const auto charm = built(pair, p);
  EXPECT_TRUE(closed_and_oriented(charm.parts[0].triangles));
}

TEST_F(CharmSolidsTest, ReliefDepthsAndTheFaceDownTurn) {
  struct Case {
    const char* mode;
    double height, day;
    double letters_low, letters_high;
  };
  for (const Case c :
       {Case{"kham", 1, 8, 7, 8}, Case{"kham", 5, 3, 0.4, 3}, Case{"noi", 1, 8, 8, 9}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.height));
    CharmParameters p = parameters(c.mode, "tron");
    p.height = c.height;
    p.charm.day = c.day;
    const auto charm = built(kSmall, p);
    ASSERT_EQ(charm.parts.size(), 2u);
    const Bounds letters = bounds_of(charm.parts[1].triangles);
    EXPECT_NEAR(letters.min[2], c.letters_low, 1e-5);
    EXPECT_NEAR(letters.max[2], c.letters_high, 1e-5);
    const double disc = volume_of(charm.parts[0].triangles);
    const double letters_volume = volume_of(charm.parts[1].triangles);
    EXPECT_NEAR(letters_volume, 25 * (c.letters_high - c.letters_low), 1e-3);
    if (std::string(c.mode) == "kham") {
      // The pocket is exactly the letters.
      CharmParameters raised = p;
      raised.mode = "noi";
      EXPECT_NEAR(volume_of(built(kSmall, raised).parts[0].triangles) - disc, letters_volume, 1e-3);
    }
    for (const auto& part : charm.parts) EXPECT_TRUE(closed_and_oriented(part.triangles));

    CharmParameters down = p;
    down.charm.upMat = true;
    const auto turned = built(kSmall, down);
    ASSERT_EQ(turned.parts.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& a = charm.parts[k].triangles;
      const auto& b = turned.parts[k].triangles;
      ASSERT_EQ(a.size(), b.size());
      const bool face_down = std::string(c.mode) == "kham";
      for (std::size_t i = 0; i < a.size(); i += 3) {
        ASSERT_EQ(b[i], a[i]);
        ASSERT_EQ(b[i + 1], face_down ? -a[i + 1] : a[i + 1]);
        ASSERT_NEAR(b[i + 2], face_down ? c.day - a[i + 2] : a[i + 2], 1e-5);
      }
      EXPECT_TRUE(closed_and_oriented(b));
    }
  }
}

TEST_F(CharmSolidsTest, LettersOutsideTheBodyLeaveTheBodyAlone) {
  const auto charm = built(glyph_of({square_ring(30, 0, 3)}), parameters("noi", "vuong"));
  ASSERT_EQ(charm.parts.size(), 1u);
  EXPECT_EQ(charm.parts[0].name, "Thân A");
  EXPECT_EQ(charm.warnings, std::vector<std::string>{"chữ tràn thân"});
}

TEST_F(CharmSolidsTest, GlyphsWithoutAreaFail) {
  const Glyph flat = glyph_of({{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {0, 1}, {0, 2}}});
  auto pieces = build(flat, parameters());
  ASSERT_FALSE(pieces.has_value());
  EXPECT_EQ(pieces.error(), "Ký tự Charm không có hình học.");
  cancel.cancel();
  auto cancelled = build(kSmall, parameters("noi", "om"));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), kCharmCancelledText);
}

}  // namespace
}  // namespace brelvo::charm::testing
