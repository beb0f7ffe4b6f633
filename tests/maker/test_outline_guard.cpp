// The outline guard: thinned and smoothed outlines of thin bands, strips
// and bands ending on the frame form valid polygon sets, where the plain
// steps (thin, smooth, nest each outline alone) do not; outlines that are
// already sound come out as the plain steps give them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contour_corpus.h"
#include "maker/contours.h"
#include "maker/outline_guard.h"
#include "maker/simplify.h"
#include "maker/vectorize.h"
#include "outline_properties.h"

namespace brelvo::maker {
namespace {

using corpus::AsciiMask;

// eps goes to the thinning step and tension to the smoothing step, both in plain_steps and in
// vectorize_mask.
struct Settings {
  double eps;
  double tension;
};
const std::vector<Settings> kSettings = {{1.05, 0.91}, {0.3, 1.4}, {2.7, 0.47}, {3, 1.4}};
// Adds settings where eps, tension or both are zero, so that sound outlines are also compared with
// thinning or smoothing given a zero setting.
const std::vector<Settings> kAllSettings = {{0, 0},      {1.05, 0}, {1.05, 0.91}, {0.3, 1.4},
                                            {2.7, 0.47}, {3, 1.4},  {0, 0.91}};

testing::OutlineFaults faults_of(const std::vector<MakerPolygon>& polygons, const AsciiMask& m,
                                 double eps) {
  return testing::check_mask_outlines(polygons, m.bytes, m.width, m.height, eps);
}

// Blobs with an empty margin, so that no outline comes near the frame.
AsciiMask framed_blobs(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  // Leaves four empty pixels on each side. The sizes are unsigned, so width and height must be
  // above 8 or the subtraction gives nothing usable; the caller here uses widths from 91 to 102
  // and a height of 70.
  const AsciiMask inner = corpus::blobs(width - 8, height - 8, seed);
  AsciiMask m{width, height, std::vector<std::uint8_t>(width * height, 0)};
  for (std::uint64_t y = 0; y < inner.height; ++y) {
    for (std::uint64_t x = 0; x < inner.width; ++x) {
      m.bytes[(y + 4) * width + x + 4] = inner.bytes[y * inner.width + x];
    }
  }
  return m;
}

// Thinning, smoothing and nesting each outline alone, as before the guard.
std::vector<MakerPolygon> plain_steps(const AsciiMask& m, Settings s) {
  std::vector<Contour> kept;
  auto traced = trace_mask_boundaries(m.bytes, m.width, m.height, CancelFlag{});
  for (Contour& c : *traced) {
    Contour simple = simplify_contour(std::move(c), s.eps);
    // Thinning can collapse a narrow outline to a line or a speck, and such an outline is dropped
    // before smoothing. The area is taken without its sign because the sign depends on the
    // direction the ring runs.
    if (simple.size() <= 2 || std::fabs(contour_signed_area(simple)) < kMinTracedArea) continue;
    Contour smooth = smooth_contour(std::move(simple), s.tension);
    if (smooth.size() >= 3) kept.push_back(std::move(smooth));
  }
  return *nest_contours(std::move(kept), CancelFlag{});
}

TEST(OutlineGuard, ThinBandsGiveValidPolygonSets) {
  struct Case {
    const char* name;
    AsciiMask mask;
  };
  const std::vector<Case> cases = {
      {"1 px half ring", corpus::thin_bands(400, 300, 1.2, false)},
      {"2 px half ring", corpus::thin_bands(400, 300, 2.0, false)},
      {"1.5 px half ring on the frame", corpus::thin_bands(300, 200, 1.5, true)},
      {"blobs", corpus::blobs(300, 220, 8)},
  };
  // Counts the pairs of mask and setting that the plain steps get wrong, out of 4 * 4 = 16.
  // Without it, the test would still pass on fixtures that never needed the guard.
  int broken_before = 0;
  for (const Case& c : cases) {
    for (const Settings& s : kSettings) {
      SCOPED_TRACE(std::string(c.name) + " eps " + std::to_string(s.eps));
      auto polygons =
          vectorize_mask(c.mask.bytes, c.mask.width, c.mask.height, s.eps, s.tension, CancelFlag{});
      ASSERT_TRUE(polygons) << polygons.error();
      const testing::OutlineFaults after = faults_of(*polygons, c.mask, s.eps);
      EXPECT_FALSE(after.any()) << after.describe();
      // any() adds 0 or 1, so a pair counts once however many faults it has.
      broken_before += faults_of(plain_steps(c.mask, s), c.mask, s.eps).any();
    }
  }
  // The fixtures show the fault: most of them break without the guard.
  EXPECT_GE(broken_before, 8);
}

TEST(OutlineGuard, SoundOutlinesAreKeptAsThePlainStepsGiveThem) {
  int unchanged = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const AsciiMask m = framed_blobs(90 + seed, 70, seed);
    for (const Settings& s : kAllSettings) {
      const std::vector<MakerPolygon> plain = plain_steps(m, s);
      auto guarded = vectorize_mask(m.bytes, m.width, m.height, s.eps, s.tension, CancelFlag{});
      ASSERT_TRUE(guarded);
      EXPECT_FALSE(faults_of(*guarded, m, s.eps).any()) << seed;
      // Equality is demanded just where the plain result is already valid. Elsewhere the guard has
      // to change something, and the check above has already required its result to be sound.
      if (!faults_of(plain, m, s.eps).any()) {
        EXPECT_EQ(*guarded, plain) << "seed " << seed << " eps " << s.eps;
        ++unchanged;
      }
    }
  }
  // There are 12 * 7 = 84 pairs. This lower limit keeps the test from passing with the comparison
  // inside the if hardly ever reached.
  EXPECT_GE(unchanged, 40);
}

TEST(OutlineGuard, MillimetreOutlinesFollowThePixelOnes) {
  const AsciiMask m = corpus::thin_bands(200, 150, 1.2, true);
  auto px = vectorize_mask(m.bytes, m.width, m.height, 1.05, 0.91, CancelFlag{});
  auto mm = vectorize_mask_mm(m.bytes, m.width, m.height, 0.1, 1.05, 0.91, 3, CancelFlag{});
  ASSERT_TRUE(px);
  ASSERT_TRUE(mm);
  // The loop pairs polygons by index, so both calls must give the same number of them in the same
  // order.
  ASSERT_EQ(px->size(), mm->size());
  for (std::size_t i = 0; i < px->size(); ++i) {
    ASSERT_EQ((*px)[i].outer.size(), (*mm)[i].outer.size());
    EXPECT_EQ((*px)[i].holes.size(), (*mm)[i].holes.size());
    // At 0.1 mm a pixel, areas shrink by 0.1 * 0.1 = 0.01, so 100 square pixels become 1 square
    // millimetre. The minus sign is there because the millimetre ring has a signed area of the
    // opposite sign.
    EXPECT_NEAR(contour_signed_area((*px)[i].outer) * 0.01, -contour_signed_area((*mm)[i].outer),
                1e-9);
  }
}

TEST(OutlineGuard, HonoursCancel) {
  CancelFlag cancelled;
  cancelled.cancel();
  GuardedOutline square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 4};
  // The same square is guarded twice, first with the flag set and then without it, so the error
  // can come from nothing but the cancel.
  EXPECT_EQ(guard_outlines({square}, {0, 0, 4, 4}, cancelled).error(), "Đã hủy dựng Maker.");
  auto kept = guard_outlines({square}, {0, 0, 4, 4}, CancelFlag{});
  ASSERT_TRUE(kept);
  // A lone square needs no repair, so its shape comes back point for point.
  EXPECT_EQ(*kept, std::vector<Contour>{square.shape});
}

TEST(SegmentsMeet, CrossingTouchingAndApart) {
  struct Case {
    Point p1, p2, q1, q2;
    bool meet;
  };
  // Segments include their ends, so touching counts as meeting. In the last case the two lines
  // cross at (1.5, 1.5), but the second segment stops at x = 2.1 and never gets there.
  const std::vector<Case> cases = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},   // crossing
      {{0, 0}, {2, 0}, {1, 0}, {1, 3}, true},   // an end on the other
      {{0, 0}, {2, 0}, {2, 0}, {3, 1}, true},   // shared end
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},   // overlapping on one line
      {{0, 0}, {2, 0}, {3, 0}, {4, 0}, false},  // one line, apart
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false},  // parallel
      {{0, 0}, {2, 2}, {3, 0}, {2.1, 0.9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segments_meet(c.p1, c.p2, c.q1, c.q2), c.meet) << c.q1.x << "," << c.q1.y;
    // Swaps the two segments and reverses one of them; the answer must not depend on the order of
    // the arguments.
    EXPECT_EQ(segments_meet(c.q2, c.q1, c.p1, c.p2), c.meet);
  }
}

}  // namespace
}  // namespace brelvo::maker
