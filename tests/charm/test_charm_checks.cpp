// The charm set's checks in their order: the settings shared with keycaps,
// the thirteen numeric ranges with their boundaries, the kinds, and a
// cancel that wins over everything; plus the set's triangle budget.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "charm/charm_build.h"
#include "charm_rig.h"

namespace brelvo::charm::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One glyph, "A", with a 4 by 4 square around the origin. Tests change a copy of it, so the
// refusal they see comes from their own change.
CharmInput valid_input() {
  return {parameters(), {glyph_of({square_ring(-2, -2, 4)})}};
}

// Reduces a build to its error text, or "ok" if it unexpectedly succeeds. The null context is
// acceptable only because callers pass inputs that are refused before geometry starts, so do not
// call this with a valid input.
std::string outcome(const CharmInput& input, bool cancelled = false) {
  CancelFlag cancel;
  if (cancelled) cancel.cancel();
  // Only failing inputs are built here, so no solid is ever made.
  auto built = build_charm_blocking(input, cancel, nullptr);
  return built ? "ok" : built.error();
}

// The accessor returns a reference into the parameters it is given, so one loop can both set and
// test any member. Both bounds belong to the range.
struct RangeCase {
  const char* member;
  std::function<double&(CharmParameters&)> at;
  double low, high;
};

// The explicit reference return types matter: without them a lambda would return a copy of the
// member, and an assignment could not reach the parameters.
const std::vector<RangeCase>& range_cases() {
  static const std::vector<RangeCase> cases{
      {"size", [](CharmParameters& p) -> double& { return p.size; }, 3, 40},
      {"le", [](CharmParameters& p) -> double& { return p.charm.le; }, 0, 10},
      {"han", [](CharmParameters& p) -> double& { return p.charm.han; }, 0, 5},
      {"R", [](CharmParameters& p) -> double& { return p.charm.R; }, 0, 50},
      {"boGoc", [](CharmParameters& p) -> double& { return p.charm.boGoc; }, 0, 20},
      {"day", [](CharmParameters& p) -> double& { return p.charm.day; }, 0.5, 40},
      {"cao", [](CharmParameters& p) -> double& { return p.charm.cao; }, 0.2, 5},
      {"d", [](CharmParameters& p) -> double& { return p.charm.lo.d; }, 0, 20},
      {"goc", [](CharmParameters& p) -> double& { return p.charm.lo.goc; }, -360, 360},
      {"lech", [](CharmParameters& p) -> double& { return p.charm.lo.lech; }, -50, 50},
      {"lechZ", [](CharmParameters& p) -> double& { return p.charm.lo.lechZ; }, -20, 20},
      {"slot", [](CharmParameters& p) -> double& { return p.charm.lo.slot; }, 0, 20},
      {"vat", [](CharmParameters& p) -> double& { return p.charm.lo.vat; }, 0, 5},
  };
  return cases;
}

TEST(CharmChecks, EveryRangeKeepsItsBoundariesAndRefusesBeyond) {
  for (const auto& c : range_cases()) {
    SCOPED_TRACE(c.member);
    // The step is 1e-7 unless the upper bound is above 100. For 40 the product is only 4e-8, so
    // 1e-7 is used, while 360 gives 3.6e-7. Either is far larger than the spacing of doubles near
    // these bounds, so the sum really differs from the bound.
    const double step = std::max(1e-7, std::abs(c.high) * 1e-9);
    for (double passing : {c.low, c.high}) {
      CharmParameters p = parameters();
      c.at(p) = passing;
      EXPECT_TRUE(check_charm_parameters(p).has_value()) << passing;
    }
    // NaN needs its own case because each ordered comparison with it is false, so a check that
    // only asks whether a value is below the low or above the high bound would let it through.
    for (double failing : {c.low - step, c.high + step, kNaN, kInf, -kInf}) {
      CharmParameters p = parameters();
      c.at(p) = failing;
      auto checked = check_charm_parameters(p);
      ASSERT_FALSE(checked.has_value()) << failing;
      EXPECT_EQ(checked.error(), kCharmBadNumberText);
    }
    // Negative zero compares equal to zero and must pass where the range starts at 0, while a
    // truly negative value must not.
    if (c.low == 0) {
      CharmParameters p = parameters();
      c.at(p) = -0.0;
      EXPECT_TRUE(check_charm_parameters(p).has_value()) << "-0.0";
      c.at(p) = -0.001;
      EXPECT_FALSE(check_charm_parameters(p).has_value()) << "-0.001";
    }
  }
  // These fixed values do not depend on the step: 40.0000001 is above 40, 0.49 is below 0.5 and
  // -50.5 is below -50.
  CharmParameters p = parameters();
  p.size = 40.0000001;
  EXPECT_FALSE(check_charm_parameters(p).has_value());
  p = parameters();
  p.charm.day = 0.49;
  EXPECT_FALSE(check_charm_parameters(p).has_value());
  p = parameters();
  p.charm.lo.lech = -50.5;
  EXPECT_FALSE(check_charm_parameters(p).has_value());
}

// A kind must match to the letter: a capital or a trailing space is enough for a refusal. Each
// case changes one member of a passing set, so the kind alone decides the outcome.
TEST(CharmChecks, KindsAreExactAndComeAfterTheNumbers) {
  struct KindCase {
    std::function<void(CharmParameters&)> change;
    bool passes;
  };
  const std::vector<KindCase> cases{
      {[](CharmParameters& p) { p.charm.dang = "vuong"; }, true},
      {[](CharmParameters& p) { p.charm.dang = "om"; }, true},
      {[](CharmParameters& p) { p.charm.dang = "Tron"; }, false},
      {[](CharmParameters& p) { p.charm.lo.hinh = "giot"; }, true},
      {[](CharmParameters& p) { p.charm.lo.hinh = "giot "; }, false},
      {[](CharmParameters& p) { p.charm.lo.huongSlot = "doc"; }, true},
      {[](CharmParameters& p) { p.charm.lo.huongSlot = "Doc"; }, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CharmParameters p = parameters();
    cases[i].change(p);
    auto checked = check_charm_parameters(p);
    EXPECT_EQ(checked.has_value(), cases[i].passes) << "case " << i;
    if (!checked) {
      EXPECT_EQ(checked.error(), kCharmBadKindText);
    }
  }
  // Both a number and a kind are wrong here, since size 2 is below 3. Getting the number text
  // shows that the ranges are checked first.
  CharmParameters both = parameters();
  both.size = 2;
  both.charm.dang = "Tron";
  EXPECT_EQ(check_charm_parameters(both).error(), kCharmBadNumberText);
}

TEST(CharmChecks, TheBuildChecksInOrder) {
  // Most inputs here carry two faults, and the text that comes back tells which check ran first.
  // The mode with a trailing space wins over size 99, so the settings shared with keycaps come
  // before the charm ranges.
  CharmInput bad_mode = valid_input();
  bad_mode.parameters.mode = "noi ";
  bad_mode.parameters.size = 99;
  EXPECT_EQ(outcome(bad_mode), kKeycapBadSettingsText);

  CharmInput bad_size = valid_input();
  bad_size.parameters.size = 99;
  EXPECT_EQ(outcome(bad_size), kCharmBadNumberText);
  // The same input answers with the cancel text once the flag is set, so cancelling is noticed
  // before the ranges are checked.
  EXPECT_EQ(outcome(bad_size, true), kCharmCancelledText);

  // The first glyph has a ring of two points and the second a name of two characters. The outline
  // text wins, so the first glyph's rings are checked before the second glyph's name.
  CharmInput bad_ring = valid_input();
  bad_ring.glyphs[0].regions[0].outer.resize(2);
  bad_ring.glyphs.push_back(glyph_of({square_ring(0, 0, 1)}, "AB"));
  EXPECT_EQ(outcome(bad_ring), kBadOutlineText);

  CharmInput duplicate = valid_input();
  // Both glyphs are now named "A", which the set refuses. Appending a vector's own element is
  // allowed even when the vector has to grow.
  duplicate.glyphs.push_back(duplicate.glyphs[0]);
  EXPECT_EQ(outcome(duplicate), kBadGlyphSetText);

  CharmInput holes = valid_input();
  // The outer ring has only one point left, yet the refusal is about the number of outlines, so
  // counting comes before looking at the points.
  holes.glyphs[0].regions[0].holes.assign(501, square_ring(0, 0, 0.1));
  holes.glyphs[0].regions[0].outer.resize(1);
  EXPECT_EQ(outcome(holes), kTooManyOutlinesText);

  CharmInput far = valid_input();
  far.glyphs[0].regions[0].outer[0] = {200.0001, 0};
  EXPECT_EQ(outcome(far), kBadOutlineText);

  CharmInput empty = valid_input();
  // A set without glyphs is reported as bad settings, not as a bad glyph set.
  empty.glyphs.clear();
  EXPECT_EQ(outcome(empty), kKeycapBadSettingsText);

  // The name is one character but several bytes in UTF-8, so a check that counted bytes would fail
  // here. The glyph has no regions and still passes this check.
  KeycapInput common{{"kham", 0.2, 80, 20, "#A1b2C3", "#000000"}, {glyph_of({}, "Ấ")}};
  EXPECT_TRUE(check_character_settings(common).has_value());
  for (const char* name : {"", " ", "ab"}) {
    common.glyphs[0].name = name;
    EXPECT_EQ(check_character_settings(common).error(), kBadGlyphSetText) << name;
  }
}

TEST(CharmChecks, TheSetBudgetStopsAtTheCharmThatPassesAMillionTriangles) {
  // Nine floats make a triangle, so each count adds 600,000. The total runs on across calls: the
  // first leaves 600,000, and the second would reach 1,200,000 and is refused.
  const std::vector<CharacterPart> charm{{"Thân A", "#000000", std::vector<float>(9 * 600'000)}};
  std::uint64_t total = 0;
  EXPECT_TRUE(count_charm_triangles(total, charm).has_value());
  auto second = count_charm_triangles(total, charm);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Charm vượt một triệu tam giác.");
  // The total has to start again from zero here. Exactly one million triangles still pass, so the
  // limit is inclusive.
  total = 0;
  const std::vector<CharacterPart> exact{{"Thân A", "#000000", std::vector<float>(9 * 1'000'000)}};
  EXPECT_TRUE(count_charm_triangles(total, exact).has_value());
}

TEST(CharmLayout, ObjectsRestOnTheirPlatesInOrder) {
  std::vector<CharacterObject> objects;
  std::vector<ObjectBounds> bounds;
  for (int i = 0; i < 3; ++i) {
    // A single triangle that spans -5 to 5 in x and y and 2 to 4 in z, so it starts above the
    // plate and partly outside it.
    CharacterPart part{"Thân", "#000000", {-5, -5, 2, 5, 5, 3, 0, 0, 4}};
    bounds.push_back(object_bounds({part}));
    objects.push_back({std::to_string(i), {part}, 0});
  }
  CancelFlag cancel;
  auto placed = place_charms_on_bed(objects, bounds, 80, 2, cancel, {"w"});
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(placed->parts.size(), 3u);
  EXPECT_EQ(placed->warnings, std::vector<std::string>{"w"});
  EXPECT_DOUBLE_EQ(placed->measurements.day, 2);
  for (const auto& object : placed->objects) {
    const Bounds b = bounds_of(object.parts[0].triangles);
    // The lowest point moves from 2 down to 0, and x stays within 5 to 75, which leaves 5 free on
    // either side of the 80 wide bed.
    EXPECT_EQ(b.min[2], 0);
    EXPECT_GE(b.min[0], 5);
    EXPECT_LE(b.max[0], 75);
  }
  // Only 70 of the 80 remain between the margins, so a width of 71 cannot fit. The bounds passed
  // in decide this, not the small triangles of the objects.
  EXPECT_EQ(place_charms_on_bed(objects, std::vector<ObjectBounds>(3, {0, 0, 0, 71, 1, 1}), 80, 2,
                                cancel, {})
                .error(),
            kOverBedText);
  // Cancelling comes last because the flag is shared by the calls above. The inputs are those that
  // were placed before, so the refusal can only come from the flag.
  cancel.cancel();
  EXPECT_EQ(place_charms_on_bed(objects, bounds, 80, 2, cancel, {}).error(), kLayoutCancelledText);
}

}  // namespace
}  // namespace brelvo::charm::testing
