// Prism extrusion of the maker core: filled regions (outer contour with
// holes, in millimetres) extruded straight between two heights into one
// closed triangle list, under the extrusion's input and output limits.
// Portable C++20: no OS calls, no threads.
#pragma once

#include <cstddef>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/polygon.h"

namespace brelvo::maker {

// Nine 32-bit floats per triangle: x, y, z of each corner in turn. Every
// triangle is counter-clockwise seen from outside the solid.
using TriangleList = std::vector<float>;

inline constexpr std::size_t kMaxExtrusionRegions = 80'000;
// Points of all outer contours and holes of one extrusion, before cleaning.
inline constexpr std::size_t kMaxExtrusionPoints = 200'000;
inline constexpr std::size_t kMaxTriangleFloats = 4'500'000;
// Triangles of all parts of one build.
inline constexpr std::size_t kMaxBuildTriangles = 500'000;

inline constexpr const char* kInvalidExtrusionText = "INVALID_MAKER_EXTRUSION";
inline constexpr const char* kInvalidContourText = "INVALID_MAKER_CONTOUR";
inline constexpr const char* kTooManyTrianglesText = "TOO_MANY_TRIANGLES";

// Top cap at z1, bottom cap at z0 and walls along every cleaned ring (not
// along the bridges) of each region, regions in order. Fails with
// "INVALID_MAKER_EXTRUSION" (heights not finite as 64- and 32-bit floats,
// z0 >= z1, more than 80,000 regions), "INVALID_MAKER_CONTOUR" (more than
// 200,000 points, a coordinate not finite as a 32-bit float),
// "TOO_MANY_TRIANGLES" (more than 4,500,000 floats, counted from the cleaned
// rings as n - 2 cap triangles per bridged polygon of n points; the real
// list may be smaller) or the maker cancel text; the limits are checked
// before any bridge or triangle is made.
Expected<TriangleList> extrude_layers(const std::vector<MakerPolygon>& regions, double z0,
                                      double z1, const CancelFlag& cancel);

}  // namespace brelvo::maker
