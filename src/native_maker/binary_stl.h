// The binary STL encoder behind export_local_stl: raw triangles (nine
// little-endian 64-bit floats each, corners A, B, C) in, the bytes of a
// binary STL file out. The encoder checks the size and every coordinate,
// computes each triangle's unit normal in 64-bit arithmetic, and writes
// 32-bit floats. The output is allocated once at its final size
// (84 + 50 bytes a triangle); the input is read in place. Stateless: any
// thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo {

inline constexpr std::size_t kStlInputTriangleBytes = 72;
inline constexpr std::size_t kStlMaxTriangles = 1'000'000;
inline constexpr std::size_t kStlMaxInputBytes = kStlInputTriangleBytes * kStlMaxTriangles;
inline constexpr std::size_t kStlHeaderBytes = 84;
inline constexpr std::size_t kStlTriangleBytes = 50;
inline constexpr std::string_view kStlHeaderText = "Kestrum Studio";

inline constexpr std::string_view kStlSizeInvalid =
    "Mesh STL trống, không hợp lệ hoặc vượt một triệu tam giác.";
inline constexpr std::string_view kStlCoordinateInvalid = "Mesh có tọa độ không hợp lệ.";

// The STL bytes, or kStlSizeInvalid (empty, over 72,000,000 bytes, or not
// whole triangles) or kStlCoordinateInvalid (a value that is not finite or
// whose 32-bit rounding is not finite); nothing is returned on failure.
Expected<std::vector<std::uint8_t>, std::string> encode_binary_stl(
    std::span<const std::uint8_t> input);

}  // namespace brelvo
