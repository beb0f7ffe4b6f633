/*
 * Converts 8-bit sRGB colours to CIELAB and finds cubes of RGB colours whose nearest palette
 * centre is the same throughout. A colour goes through the linear table and the product tables to
 * white-relative XYZ, then through a cube-root curve to L, a and b. The cube root uses only basic
 * arithmetic and bit operations, once as a scalar routine and once for three values side by side,
 * and both must give the same bits. `NearestCentreCells` sends the two extreme corners of a cube
 * through the same steps, widens the resulting ranges by small slacks and names a centre only when
 * no other can be nearer.
 */
#include "maker/colour_math.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace brelvo::maker {

namespace {

// Written out once from the formula in double precision (see the header);
// the tests recompute it. A constant table cannot differ between builds.
constexpr std::array<float, 256> kSrgbLinear = {
    0x0p+0,         0x1.3e4568p-12, 0x1.3e4568p-11, 0x1.dd681cp-11, 0x1.3e4568p-10, 0x1.8dd6c2p-10,
    0x1.dd681cp-10, 0x1.167cbap-9,  0x1.3e4568p-9,  0x1.660e14p-9,  0x1.8dd6c2p-9,  0x1.b6a31cp-9,
    0x1.e1e31ep-9,  0x1.07c38cp-8,  0x1.1fcc2cp-8,  0x1.390ffap-8,  0x1.53936cp-8,  0x1.6f5adep-8,
    0x1.8c6a94p-8,  0x1.aac6cp-8,   0x1.ca7382p-8,  0x1.eb74e2p-8,  0x1.06e76cp-7,  0x1.18c2a6p-7,
    0x1.2b4e0ap-7,  0x1.3e8b7cp-7,  0x1.527cd6p-7,  0x1.6723eep-7,  0x1.7c8292p-7,  0x1.929a88p-7,
    0x1.a96d92p-7,  0x1.c0fd68p-7,  0x1.d94bbep-7,  0x1.f25a44p-7,  0x1.061552p-6,  0x1.135f3ep-6,
    0x1.210bb8p-6,  0x1.2f1b8cp-6,  0x1.3d8f84p-6,  0x1.4c6866p-6,  0x1.5ba6fap-6,  0x1.6b4c04p-6,
    0x1.7b5842p-6,  0x1.8bcc74p-6,  0x1.9ca958p-6,  0x1.adefaap-6,  0x1.bfa02p-6,   0x1.d1bb74p-6,
    0x1.e4425ap-6,  0x1.f73586p-6,  0x1.054ad4p-5,  0x1.0f31bap-5,  0x1.194fccp-5,  0x1.23a55ep-5,
    0x1.2e32c8p-5,  0x1.38f86p-5,   0x1.43f678p-5,  0x1.4f2d64p-5,  0x1.5a9d76p-5,  0x1.664702p-5,
    0x1.722a56p-5,  0x1.7e47c8p-5,  0x1.8a9fa4p-5,  0x1.97323ap-5,  0x1.a3ffd8p-5,  0x1.b108dp-5,
    0x1.be4d6cp-5,  0x1.cbcdfap-5,  0x1.d98ac6p-5,  0x1.e7841cp-5,  0x1.f5ba48p-5,  0x1.0216cap-4,
    0x1.096f26p-4,  0x1.10e65cp-4,  0x1.187c9p-4,   0x1.2031e8p-4,  0x1.280688p-4,  0x1.2ffa92p-4,
    0x1.380e2ap-4,  0x1.404174p-4,  0x1.489494p-4,  0x1.5107acp-4,  0x1.599adep-4,  0x1.624e4ep-4,
    0x1.6b221ep-4,  0x1.74167p-4,   0x1.7d2b66p-4,  0x1.86612p-4,   0x1.8fb7cp-4,   0x1.992f68p-4,
    0x1.a2c83ap-4,  0x1.ac8256p-4,  0x1.b65ddcp-4,  0x1.c05aecp-4,  0x1.ca79a8p-4,  0x1.d4ba3p-4,
    0x1.df1ca2p-4,  0x1.e9a12p-4,   0x1.f447cap-4,  0x1.ff10bcp-4,  0x1.04fe0cp-3,  0x1.0a84fep-3,
    0x1.101d44p-3,  0x1.15c6eep-3,  0x1.1b8208p-3,  0x1.214ea6p-3,  0x1.272cd4p-3,  0x1.2d1ca2p-3,
    0x1.331e1ep-3,  0x1.393158p-3,  0x1.3f566p-3,   0x1.458d42p-3,  0x1.4bd60ep-3,  0x1.5230d4p-3,
    0x1.589dap-3,   0x1.5f1c84p-3,  0x1.65ad8ap-3,  0x1.6c50c4p-3,  0x1.73063ep-3,  0x1.79ce06p-3,
    0x1.80a82ep-3,  0x1.8794cp-3,   0x1.8e93ccp-3,  0x1.95a55ep-3,  0x1.9cc986p-3,  0x1.a40052p-3,
    0x1.ab49cep-3,  0x1.b2a60ap-3,  0x1.ba1512p-3,  0x1.c196f4p-3,  0x1.c92bbep-3,  0x1.d0d37cp-3,
    0x1.d88e3ep-3,  0x1.e05c0ep-3,  0x1.e83cfcp-3,  0x1.f03116p-3,  0x1.f83866p-3,  0x1.00297ep-2,
    0x1.044072p-2,  0x1.086116p-2,  0x1.0c8b7p-2,   0x1.10bf86p-2,  0x1.14fd6p-2,   0x1.194502p-2,
    0x1.1d9676p-2,  0x1.21f1bep-2,  0x1.2656e4p-2,  0x1.2ac5ecp-2,  0x1.2f3edep-2,  0x1.33c1cp-2,
    0x1.384e98p-2,  0x1.3ce56cp-2,  0x1.418642p-2,  0x1.46312p-2,   0x1.4ae60ep-2,  0x1.4fa51p-2,
    0x1.546e2cp-2,  0x1.59416cp-2,  0x1.5e1edp-2,   0x1.630664p-2,  0x1.67f82ap-2,  0x1.6cf428p-2,
    0x1.71fa68p-2,  0x1.770aecp-2,  0x1.7c25bcp-2,  0x1.814adcp-2,  0x1.867a54p-2,  0x1.8bb428p-2,
    0x1.90f86p-2,   0x1.9647p-2,    0x1.9ba01p-2,   0x1.a10394p-2,  0x1.a67192p-2,  0x1.abea1p-2,
    0x1.b16d14p-2,  0x1.b6faa4p-2,  0x1.bc92c6p-2,  0x1.c2357ep-2,  0x1.c7e2d2p-2,  0x1.cd9acap-2,
    0x1.d35d6ap-2,  0x1.d92ab6p-2,  0x1.df02b8p-2,  0x1.e4e57p-2,   0x1.ead2e8p-2,  0x1.f0cb26p-2,
    0x1.f6ce2cp-2,  0x1.fcdcp-2,    0x1.017a56p-1,  0x1.048c18p-1,  0x1.07a34ap-1,  0x1.0abfeep-1,
    0x1.0de208p-1,  0x1.11099ap-1,  0x1.1436a8p-1,  0x1.176932p-1,  0x1.1aa13ep-1,  0x1.1ddecap-1,
    0x1.2121dep-1,  0x1.246a7ap-1,  0x1.27b8ap-1,   0x1.2b0c54p-1,  0x1.2e6598p-1,  0x1.31c46ep-1,
    0x1.3528dcp-1,  0x1.3892ep-1,   0x1.3c028p-1,   0x1.3f77bcp-1,  0x1.42f29ap-1,  0x1.467318p-1,
    0x1.49f93ep-1,  0x1.4d850ap-1,  0x1.511682p-1,  0x1.54ada4p-1,  0x1.584a78p-1,  0x1.5becfep-1,
    0x1.5f9538p-1,  0x1.634328p-1,  0x1.66f6d4p-1,  0x1.6ab03ap-1,  0x1.6e6f6p-1,   0x1.723448p-1,
    0x1.75fef4p-1,  0x1.79cf64p-1,  0x1.7da59ep-1,  0x1.8181a4p-1,  0x1.856378p-1,  0x1.894b1cp-1,
    0x1.8d3892p-1,  0x1.912bdep-1,  0x1.9525p-1,    0x1.9923fep-1,  0x1.9d28d8p-1,  0x1.a13392p-1,
    0x1.a5442cp-1,  0x1.a95aacp-1,  0x1.ad771p-1,   0x1.b1995ep-1,  0x1.b5c198p-1,  0x1.b9efbep-1,
    0x1.be23d4p-1,  0x1.c25ddep-1,  0x1.c69ddcp-1,  0x1.cae3d2p-1,  0x1.cf2fcp-1,   0x1.d381aap-1,
    0x1.d7d994p-1,  0x1.dc377ep-1,  0x1.e09b6ap-1,  0x1.e5055cp-1,  0x1.e97556p-1,  0x1.edeb5cp-1,
    0x1.f2676cp-1,  0x1.f6e98cp-1,  0x1.fb71bcp-1,  0x1p+0,
};

// (6/29)^3, where the cube root and the straight line meet: both give about 0.206897 here and
// differ by only about 1e-9.
constexpr double kLabCurveKnee = 0.008856451679;

// The straight part of the CIELAB curve. At t = 0 it gives 16/116, which the -16 in L cancels, so
// black gets an L of practically 0.
double lab_curve_below_knee(double t) {
  return 7.787037 * t + 0.137931034;
}

// The products of the linear values with the coefficients of the XYZ
// rows, one table per product: each entry is the very product the
// conversion would form, so sums of entries are the same sums.
using ProductTable = std::array<double, 256>;
// Runs at compile time. The float entry is widened to double before the product, so no precision
// is lost to a float multiplication.
constexpr ProductTable product_table(double coefficient) {
  ProductTable table{};
  for (std::size_t v = 0; v < 256; ++v)
    table[v] = coefficient * static_cast<double>(kSrgbLinear[v]);
  return table;
}
// Rows X, Y and Z of the linear sRGB to XYZ matrix. No coefficient is negative, so each sum can
// only grow when a channel grows; `decide` relies on this to bound a cube by two of its corners.
constexpr ProductTable kXr = product_table(0.4124564), kXg = product_table(0.3575761),
                       kXb = product_table(0.1804375), kYr = product_table(0.2126729),
                       kYg = product_table(0.7151522), kYb = product_table(0.072175),
                       kZr = product_table(0.0193339), kZg = product_table(0.119192),
                       kZb = product_table(0.9503041);

// Whether portable_cbrt(x) takes its main path: a positive normal number.
bool plain_cube_root_input(double x) {
  // The high word holds the sign, the exponent and the top mantissa bits. Read as unsigned, a
  // negative number is at least 0x80000000 and fails the upper bound, as infinities and NaN do;
  // zero and subnormals fail the lower one.
  const auto high = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
  return high >= 0x00100000 && high < 0x7ff00000;
}

// portable_cbrt of three plain inputs, the same operations side by side so
// that the three chains of divisions overlap.
std::array<double, 3> plain_cube_roots(const std::array<double, 3>& x) {
  // The same constants and order of operations as in `portable_cbrt`. A change to one must be made
  // in the other, or a colour's result would depend on which path it took.
  constexpr std::uint32_t kBiasNormal = 715094163;
  constexpr double kP0 = 1.87595182427177009643;
  constexpr double kP1 = -1.88497979543377169875;
  constexpr double kP2 = 1.621429720105354466140;
  constexpr double kP3 = -0.758397934778766047437;
  constexpr double kP4 = 0.145996192886612446982;
  std::array<double, 3> t, out;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x[i]);
    // Dividing the high word by 3 divides the exponent by 3, and the bias restores the exponent
    // offset. For x = 8 the word 0x40200000 becomes one that reads as about 1.967, close to the
    // root 2.
    const std::uint32_t high = static_cast<std::uint32_t>(bits >> 32) / 3 + kBiasNormal;
    t[i] = std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32);
  }
  for (int i = 0; i < 3; ++i) {
    // r is t^3 / x, near 1 for a good estimate. The polynomial approximates 1 / cbrt(r), so
    // multiplying by it moves t towards the root.
    const double r = (t[i] * t[i]) * (t[i] / x[i]);
    t[i] = t[i] * ((kP0 + r * (kP1 + r * kP2)) + ((r * r) * r) * (kP3 + r * kP4));
    const std::uint64_t bits =
        (std::bit_cast<std::uint64_t>(t[i]) + 0x80000000ULL) & 0xffffffffc0000000ULL;
    t[i] = std::bit_cast<double>(bits);
  }
  for (int i = 0; i < 3; ++i) {
    const double s = t[i] * t[i];
    double r = x[i] / s;
    const double w = t[i] + t[i];
    r = (r - t[i]) / (w + r);
    out[i] = t[i] + t[i] * r;
  }
  return out;
}

std::array<double, 3> lab_curves(const std::array<double, 3>& t) {
  std::array<double, 3> f;
  // One unsuitable value sends all three through the scalar routine. Black takes this path, since
  // its three ratios are zero.
  if (plain_cube_root_input(t[0]) && plain_cube_root_input(t[1]) && plain_cube_root_input(t[2])) {
    f = plain_cube_roots(t);
  } else {
    for (int i = 0; i < 3; ++i) f[i] = portable_cbrt(t[i]);
  }
  for (int i = 0; i < 3; ++i) {
    // Overwrites the root wherever the straight line applies. The negated test picks the same
    // branch as `lab_curve`, also at the knee itself.
    if (!(t[i] > kLabCurveKnee)) f[i] = lab_curve_below_knee(t[i]);
  }
  return f;
}

}  // namespace

const std::array<float, 256>& srgb_linear_table() {
  return kSrgbLinear;
}

// The classic bit-level cube root: an estimate from the exponent bits, a
// polynomial step to about 23 bits, rounding to 21 bits so that the square
// is exact, then one Newton step to full precision.
double portable_cbrt(double x) {
  constexpr std::uint32_t kBiasNormal = 715094163;  // (1023 - 1023/3 - 0.03306235651) * 2^20
  constexpr std::uint32_t kBiasSubnormal =
      696219795;  // (1023 - 1023/3 - 54/3 - 0.03306235651) * 2^20
  constexpr double kP0 = 1.87595182427177009643;
  constexpr double kP1 = -1.88497979543377169875;
  constexpr double kP2 = 1.621429720105354466140;
  constexpr double kP3 = -0.758397934778766047437;
  constexpr double kP4 = 0.145996192886612446982;

  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::uint32_t high = static_cast<std::uint32_t>(bits >> 32) & 0x7fffffff;
  // The sum keeps an infinity with its sign and passes NaN on.
  if (high >= 0x7ff00000) return x + x;  // NaN and infinities
  if (high < 0x00100000) {               // zero and subnormals
    // Multiplying by 2^54 makes a subnormal normal. The root then comes out 2^18 too large, which
    // the smaller bias takes back: the two biases differ by 18 * 2^20, that is 18 exponent steps.
    const std::uint64_t scaled = std::bit_cast<std::uint64_t>(x * 0x1p54);
    high = static_cast<std::uint32_t>(scaled >> 32) & 0x7fffffff;
    // Only a zero gets here, and returning x keeps its sign.
    if (high == 0) return x;
    high = high / 3 + kBiasSubnormal;
  } else {
    high = high / 3 + kBiasNormal;
  }
  // Only the sign of x is kept. The estimate was made from the magnitude, and the cube root of -x
  // is minus that of x.
  bits &= 1ULL << 63;
  bits |= static_cast<std::uint64_t>(high) << 32;
  double t = std::bit_cast<double>(bits);

  double r = (t * t) * (t / x);
  t = t * ((kP0 + r * (kP1 + r * kP2)) + ((r * r) * r) * (kP3 + r * kP4));

  bits = std::bit_cast<std::uint64_t>(t);
  // Adds 2^31 and clears the low 30 bits, so the magnitude always ends slightly larger. The 23
  // significant bits left make t * t at most 46 bits long, which a double holds exactly. A carry
  // out of the mantissa correctly raises the exponent.
  bits = (bits + 0x80000000ULL) & 0xffffffffc0000000ULL;
  t = std::bit_cast<double>(bits);

  const double s = t * t;
  r = x / s;
  const double w = t + t;
  // w + r is about 3t, so t * r is about a third of x / t^2 - t, the error still left. Adding this
  // small term last keeps its own rounding from mattering much.
  r = (r - t) / (w + r);
  return t + t * r;
}

std::array<double, 3> srgb_white_ratios(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Divides by the D65 white point. The divisors equal the sums of their matrix rows, and the Y
  // row sums to 1 within 1e-7, so white gives three ratios of about 1 and needs no divisor for Y.
  return {(kXr[red] + kXg[green] + kXb[blue]) / 0.95047, kYr[red] + kYg[green] + kYb[blue],
          (kZr[red] + kZg[green] + kZb[blue]) / 1.08883};
}

double lab_curve(double t) {
  return t > kLabCurveKnee ? portable_cbrt(t) : lab_curve_below_knee(t);
}

Lab srgb_to_lab(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // For white all three curves are about 1, giving L = 116 - 16 = 100 with a and b near 0. Equal
  // curves, as for any grey, leave a and b near 0.
  const auto [fx, fy, fz] = lab_curves(srgb_white_ratios(red, green, blue));
  return Lab{static_cast<float>(116 * fy - 16), static_cast<float>(500 * (fx - fy)),
             static_cast<float>(200 * (fy - fz))};
}

namespace {

// Margins that keep the ranges in `decide` valid despite rounding: the first for the curve and the
// tiny step at its knee, the second for the Lab components, which `srgb_to_lab` rounds to float,
// the third for the squared distances.
constexpr double kCurveSlack = 1e-7;
constexpr double kLabSlack = 1e-4;
constexpr double kDistanceSlack = 1e-9;  // relative

// A range of one CIELAB component.
struct Range {
  double lo, hi;
  // Squared distances from v to the range's nearest and farthest point.
  double nearest(double v) const {
    // Zero when v lies inside the range. For the range 10 .. 20, v = 13 gives 0 here and 49 in
    // `farthest`, while v = 25 gives 25 and 225.
    const double d = v < lo ? lo - v : v > hi ? v - hi : 0;
    return d * d;
  }
  double farthest(double v) const {
    const double d = std::max(std::fabs(v - lo), std::fabs(v - hi));
    return d * d;
  }
};

}  // namespace

// Every entry starts undecided. 2^15 entries allow five bits per channel, cubes 8 values wide;
// 2^18 allow six bits, cubes 4 wide.
NearestCentreCells::NearestCentreCells(const std::vector<Lab>& centres)
    : centres_(centres),
      cells_(std::size_t{1} << 18, kUnknown),
      blocks_(std::size_t{1} << 15, kUnknown) {}

std::uint8_t NearestCentreCells::decide_cell(std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue) {
  // Packs the top five bits of each channel. For (200, 100, 50) these are 25, 12 and 6, giving 25
  // * 1024 + 12 * 32 + 6 = 25990.
  const std::uint32_t block = static_cast<std::uint32_t>(red >> 3) << 10 |
                              static_cast<std::uint32_t>(green >> 3) << 5 |
                              static_cast<std::uint32_t>(blue >> 3);
  std::uint8_t& known = blocks_[block];
  // The block's answer is stored even when it is mixed, so the wide test runs once per block. For
  // (200, 100, 50) it covers 200 .. 207, 96 .. 103 and 48 .. 55.
  if (known == kUnknown) known = decide(red & 0xF8, green & 0xF8, blue & 0xF8, 7);
  if (known != kMixed) return known;
  // Tries the 4-wide cube around the colour, here 200 .. 203, 100 .. 103 and 48 .. 51. This answer
  // is not stored here and may again be `kMixed`, meaning that no single centre was proven for the
  // whole cube.
  return decide(red & 0xFC, green & 0xFC, blue & 0xFC, 3);
}

// Tests the cube from (red, green, blue) to each channel plus `span`. The callers clear the low
// bits first, so the upper corner stays within 255, as in 248 + 7.
std::uint8_t NearestCentreCells::decide(int red, int green, int blue, int span) const {
  // An index must stay below `kMixed` to be told apart from it, and the arrays below have only
  // that many entries.
  if (centres_.empty() || centres_.size() >= kMixed) return kMixed;
  const auto channel = [](int v) { return static_cast<std::uint8_t>(v); };
  const auto low = srgb_white_ratios(channel(red), channel(green), channel(blue));
  const auto high =
      srgb_white_ratios(channel(red + span), channel(green + span), channel(blue + span));
  // lab_curves gives each corner's three curves as lab_curve would, with
  // their divisions side by side.
  const auto low_curves = lab_curves(low);
  const auto high_curves = lab_curves(high);
  std::array<Range, 3> f;
  for (int i = 0; i < 3; ++i) {
    // Ratios and curve both rise with the channels, so the lowest and highest corners bound every
    // colour in the cube.
    f[i] = {low_curves[i] - kCurveSlack, high_curves[i] + kCurveSlack};
  }
  const Range L{116 * f[1].lo - 16 - kLabSlack, 116 * f[1].hi - 16 + kLabSlack};
  // a rises with the first curve and falls with the second, so its low end pairs the low of one
  // with the high of the other; b works likewise. Treating the curves as independent makes the box
  // larger than needed, which can only cause more `kMixed` answers, not a wrong centre.
  const Range a{500 * (f[0].lo - f[1].hi) - kLabSlack, 500 * (f[0].hi - f[1].lo) + kLabSlack};
  const Range b{200 * (f[1].lo - f[2].hi) - kLabSlack, 200 * (f[1].hi - f[2].lo) + kLabSlack};
  // Only the first centres_.size() entries are written and read.
  std::array<double, kMixed> nearest, farthest;
  std::size_t best = 0;
  for (std::size_t c = 0; c < centres_.size(); ++c) {
    const auto cl = static_cast<double>(centres_[c].L), ca = static_cast<double>(centres_[c].a),
               cb = static_cast<double>(centres_[c].b);
    nearest[c] = L.nearest(cl) + a.nearest(ca) + b.nearest(cb);
    farthest[c] = L.farthest(cl) + a.farthest(ca) + b.farthest(cb);
    // Only the centre with the smallest farthest distance can win: a winner's farthest lies below
    // every other centre's nearest, and so below its farthest.
    if (farthest[c] < farthest[best]) best = c;
  }
  const double bound = farthest[best] * (1 + kDistanceSlack);
  for (std::size_t c = 0; c < centres_.size(); ++c) {
    // With a bound of about 4, a rival whose nearest distance is 9 is ruled out, but one at 4 is
    // not. Ties, duplicate centres and NaN therefore all end as `kMixed`.
    if (c != best && !(bound < nearest[c])) return kMixed;
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace brelvo::maker
