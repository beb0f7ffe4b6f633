// The charm of one glyph: a flat body (round, square or hugging the
// letters, the letters welded into one piece) that carries the glyph's
// letters inlaid into its top ("kham") or raised on it ("noi"), pierced by
// the hanging hole when it has one, meshed into a body part and a letters
// part with the warnings found on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"
#include "records/result_writers.h"

namespace brelvo::charm {

inline constexpr std::string_view kGlyphWithoutGeometryText = "Ký tự Charm không có hình học.";
inline constexpr std::string_view kCharmWithoutGeometryText = "Charm không có hình học.";
inline constexpr std::string_view kLoosePiecesWarning = "còn mảnh rời";
inline constexpr std::string_view kLettersOverflowWarning = "chữ tràn thân";

struct CharmPieces {
  std::vector<CharacterPart> parts;  // body, then letters; empty ones left out
  std::vector<std::string> warnings;
};

// The contours of positive signed area, in order.
manifold::ContourList keep_counterclockwise_outlines(const manifold::ContourList& contours);

// The outline of the body in the plate plane (hugging bodies add their
// warning to `warnings`).
Expected<manifold::CrossSectionHandle, std::string> charm_body_section(
    const manifold::CrossSectionHandle& glyph_section, const CharmParameters& parameters,
    std::vector<std::string>& warnings, const CancelFlag& cancel);

Expected<CharmPieces, std::string> charm_mesh_builder(
    const Glyph& glyph, const CharmParameters& parameters, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context);

}  // namespace brelvo::charm
