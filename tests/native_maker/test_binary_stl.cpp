#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "native_maker/binary_stl.h"

namespace brelvo {
namespace {

using Triangle = std::array<double, 9>;

std::vector<std::uint8_t> input_of(const std::vector<Triangle>& triangles) {
  std::vector<std::uint8_t> bytes(triangles.size() * 72);
  std::memcpy(bytes.data(), triangles.data(), bytes.size());
  return bytes;
}

float float_at(const std::vector<std::uint8_t>& stl, std::size_t offset) {
  float value;
  std::memcpy(&value, stl.data() + offset, sizeof value);
  return value;
}

std::array<float, 3> normal_of(const std::vector<std::uint8_t>& stl, std::size_t triangle) {
  std::size_t at = 84 + 50 * triangle;
  return {float_at(stl, at), float_at(stl, at + 4), float_at(stl, at + 8)};
}

TEST(BinaryStl, SizesOutsideWholeTrianglesAreRefused) {
  for (std::size_t size : {0u, 71u, 73u, 144u - 1, 72'000'072u}) {
    auto stl = encode_binary_stl(std::vector<std::uint8_t>(size, 0));
    ASSERT_FALSE(stl.has_value()) << size;
    EXPECT_EQ(stl.error(), kStlSizeInvalid) << size;
  }
}

TEST(BinaryStl, OneTriangleGivesTheHeaderCountNormalCornersAndZeroAttribute) {
  auto stl = encode_binary_stl(input_of({{0, 0, 0, 1, 0, 0, 0, 1, 0}})).value();
  ASSERT_EQ(stl.size(), 134u);
  EXPECT_EQ(std::string(stl.begin(), stl.begin() + 14), "Kestrum Studio");
  for (std::size_t i = 14; i < 80; ++i) EXPECT_EQ(stl[i], 0) << i;
  std::uint32_t count;
  std::memcpy(&count, stl.data() + 80, 4);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(normal_of(stl, 0), (std::array<float, 3>{0, 0, 1}));
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(float_at(stl, 96 + 4 * i), corners[i]) << i;
  EXPECT_EQ(stl[132], 0);
  EXPECT_EQ(stl[133], 0);
}

TEST(BinaryStl, NormalsFollowTheCornerOrderAndDegenerateTrianglesPointUp) {
  struct Case {
    Triangle triangle;
    std::array<float, 3> normal;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1}},     {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, -1}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1}},      // three equal corners
      {{0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1}},      // on one line
      {{0, 0, 0, 2, 1e-13, 0, 1, 0, 0}, {0, 0, 1}},  // sliver, |n| = 1e-13
      {{0, 0, 0, 0, 0, 3, 0, 3, 0}, {-1, 0, 0}},     // scaled, unit length
  };
  std::vector<Triangle> triangles;
  for (const Case& c : cases) triangles.push_back(c.triangle);
  auto stl = encode_binary_stl(input_of(triangles)).value();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(normal_of(stl, i), cases[i].normal) << i;
  }
}

TEST(BinaryStl, CoordinatesBeyondFloatRangeFailEvenAfterValidTriangles) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double just_below = std::nextafter(0x1.ffffffp127, 0.0);
  for (double bad : {1e39, -1e39, inf, -inf, nan, 0x1.ffffffp127}) {
    for (int position = 0; position < 9; position += 4) {
      Triangle broken{0, 0, 0, 1, 0, 0, 0, 1, 0};
      broken[position] = bad;
      auto stl = encode_binary_stl(input_of({{0, 0, 0, 1, 0, 0, 0, 1, 0}, broken}));
      ASSERT_FALSE(stl.has_value()) << bad << " at " << position;
      EXPECT_EQ(stl.error(), kStlCoordinateInvalid);
    }
  }
  auto largest = encode_binary_stl(input_of({{just_below, 0, 0, 1, 0, 0, 0, 1, 0}})).value();
  EXPECT_EQ(float_at(largest, 96), std::numeric_limits<float>::max());
  auto tiny = encode_binary_stl(input_of({{1e-50, 0, 0, 1, 0, 0, 0, 1, 0}})).value();
  EXPECT_EQ(float_at(tiny, 96), 0.0f);
}

TEST(BinaryStl, AMillionTrianglesIsTheLimit) {
  std::vector<std::uint8_t> input(72'000'000, 0);
  auto stl = encode_binary_stl(input);
  ASSERT_TRUE(stl.has_value());
  EXPECT_EQ(stl->size(), 50'000'084u);
}

// The first number after "<label> ... :" in admesh's report; NaN if absent.
double number_after(const std::string& text, const std::string& label) {
  std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  at = text.find(':', at);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + 1, nullptr);
}

// admesh reads the file as a binary STL, counts its facets from the
// header and checks that the surface is closed and consistently oriented.
TEST(BinaryStl, AClosedTetrahedronPassesAdmesh) {
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh missing";
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0}, d[3] = {0, 0, 10};
  auto tri = [](const double* p, const double* q, const double* r) {
    return Triangle{p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]};
  };
  auto stl =
      encode_binary_stl(input_of({tri(a, c, b), tri(a, b, d), tri(b, c, d), tri(c, a, d)})).value();
  char folder[] = "/tmp/brelvo-stl-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path file = std::filesystem::path(folder) / "tetra.stl";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stl.data()), static_cast<std::streamsize>(stl.size()));
  const std::string report = (std::filesystem::path(folder) / "report.txt").string();
  ASSERT_EQ(std::system(("admesh " + file.string() + " > " + report + " 2>&1").c_str()), 0);
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  EXPECT_NE(text.find("Binary STL file"), std::string::npos) << text;
  EXPECT_EQ(number_after(text, "Number of facets"), 4.0) << text;
  EXPECT_EQ(number_after(text, "Total disconnected facets"), 0.0) << text;
  for (const char* repair : {"Edges fixed", "Facets reversed", "Backwards edges", "Normals fixed",
                             "Degenerate facets"}) {
    EXPECT_EQ(number_after(text, repair), 0.0) << repair << "\n" << text;
  }
  EXPECT_NEAR(number_after(text, "Volume"), 1000.0 / 6.0, 1e-3) << "outward normals";
}

}  // namespace
}  // namespace brelvo
