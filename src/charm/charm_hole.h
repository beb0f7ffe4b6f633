// The hanging hole of a charm: a tunnel through the body parallel to the
// plate, with a round, teardrop or slot profile and chamfered mouths,
// placed by a direction, a sideways offset and a height offset. The hole
// is tried up to four times with tiny shifts until the pierced body is a
// closed mesh; its placement against the body's faces and the letters'
// pocket is reported as warnings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charm/charm_mesh.h"
#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"

namespace brelvo::charm {

inline constexpr std::string_view kHoleNearBottomWarning = "đáy lỗ sát mặt dưới";
inline constexpr std::string_view kHoleRoofThinWarning = "nóc lỗ quá mỏng";
inline constexpr std::string_view kPocketTouchesHoleWarning = "hốc chữ chạm lỗ";
inline constexpr std::string_view kHoleMissesBodyWarning = "lỗ không xuyên qua thân";
inline constexpr std::string_view kMeshNotClosedWarning = "lưới chưa kín";
inline constexpr std::string_view kChamferFailedPrefix = "Không dựng được vát lỗ Charm: ";

using Interval = std::pair<double, double>;

// Pairs the sorted crossings in order (an odd last one is ignored) and
// keeps the pairs longer than 0.001.
std::vector<Interval> keep_wide_intervals(const std::vector<double>& crossings);

// The stretches of the line y = y0 inside the contours, from their edge
// crossings sorted in the total order of doubles.
std::vector<Interval> line_intervals(const manifold::ContourList& contours, double y0);

// "x,y,z" of a corner printed with four decimals.
std::string corner_key(float x, float y, float z);

// True when every edge of the triangles whose corners differ is shared by
// exactly two of them (corners told apart by corner_key).
bool triangles_closed(const Triangles& triangles);

struct HoleSettings {
  Hole hole;
  std::string mode;
  double height = 0;
  double day = 8;
};

struct PiercedBody {
  manifold::SolidHandle body;
  // The accepted try's mesh, unturned, as the closure test made it.
  Triangles mesh;
};

// Pierces `body` (left unchanged); `section` is the body's outline.
// Warnings of the accepted try are appended to `warnings`.
Expected<PiercedBody, std::string> pierce_charm_hole(
    const manifold::SolidHandle& body, const manifold::CrossSectionHandle& section,
    const HoleSettings& settings, std::vector<std::string>& warnings, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context);

}  // namespace brelvo::charm
