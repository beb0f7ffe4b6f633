/*
 * Turns raw triangles into a binary STL in one forward pass: the size test fixes the triangle
 * count, the count fixes the output size, and two pointers then advance in step, 72 bytes read and
 * 50 written per triangle. The write helpers return the next position, so their calls must stay in
 * file order: normal, then corners. A bad coordinate drops the partial output.
 */
#include "native_maker/binary_stl.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace brelvo {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the STL encoder reads and writes little-endian values in place");

// Halfway between the largest 32-bit float and 2^128: anything at or above
// it rounds to infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

struct Vec3 {
  double x, y, z;
};

// Copies the bytes because the input has no alignment guarantee for a double.
double read_double(const std::uint8_t* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool fits_float(double value) {
  return std::isfinite(value) && std::fabs(value) < kFloatOverflow;
}

std::uint8_t* write_float(std::uint8_t* at, double value) {
  float narrowed = static_cast<float>(value);
  std::memcpy(at, &narrowed, sizeof narrowed);
  return at + sizeof narrowed;
}

std::uint8_t* write_vec(std::uint8_t* at, const Vec3& v) {
  at = write_float(at, v.x);
  at = write_float(at, v.y);
  return write_float(at, v.z);
}

Vec3 unit_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z};
  const Vec3 v{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const double length = std::hypot(std::hypot(n.x, n.y), n.z);
  // The length is twice the triangle's area, so a sliver or one with two equal corners gets +Z
  // instead of a division by almost zero. Corners (0,0,0), (2,0,0), (0,2,0) give n = (0,0,4),
  // length 4 and normal (0,0,1).
  if (!(length > 1e-12)) return {0.0, 0.0, 1.0};
  return {n.x / length, n.y / length, n.z / length};
}

}  // namespace

Expected<std::vector<std::uint8_t>, std::string> encode_binary_stl(
    std::span<const std::uint8_t> input) {
  const std::size_t size = input.size();
  if (size == 0 || size > kStlMaxInputBytes || size % kStlInputTriangleBytes != 0) {
    return unexpected(std::string(kStlSizeInvalid));
  }
  const std::size_t triangles = size / kStlInputTriangleBytes;
  // The vector starts zeroed, which fills the header after its text and the attribute bytes. Two
  // triangles, 144 bytes in, make 84 + 100 = 184 bytes.
  std::vector<std::uint8_t> out(kStlHeaderBytes + kStlTriangleBytes * triangles);
  std::memcpy(out.data(), kStlHeaderText.data(), kStlHeaderText.size());
  const auto count = static_cast<std::uint32_t>(triangles);
  std::memcpy(out.data() + 80, &count, sizeof count);

  std::uint8_t* at = out.data() + kStlHeaderBytes;
  const std::uint8_t* in = input.data();
  for (std::size_t t = 0; t < triangles; ++t, in += kStlInputTriangleBytes) {
    double values[9];
    for (int i = 0; i < 9; ++i) {
      values[i] = read_double(in + 8 * i);
      if (!fits_float(values[i])) return unexpected(std::string(kStlCoordinateInvalid));
    }
    const Vec3 a{values[0], values[1], values[2]};
    const Vec3 b{values[3], values[4], values[5]};
    const Vec3 c{values[6], values[7], values[8]};
    at = write_vec(at, unit_normal(a, b, c));
    at = write_vec(at, a);
    at = write_vec(at, b);
    at = write_vec(at, c);
    at += 2;  // attribute byte count, already zero
  }
  return out;
}

}  // namespace brelvo
