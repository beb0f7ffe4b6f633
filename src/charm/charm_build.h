// The charm builder's entry: `build_charm_blocking` checks a charm set
// (the settings it shares with keycaps, then the charm's own numbers and
// kinds, in a fixed order), builds one charm per glyph within the set's
// triangle budget and lays the charms out on print plates.
//
// The shared settings check and the plate layout are the character
// builders' common steps; they are kept here, beside the charm, as
// `check_character_settings` and `place_charms_on_bed`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "common/expected.h"
#include "keycap/keycap_validation.h"
#include "keycap/plate_layout.h"
#include "records/character_records.h"
#include "records/result_writers.h"

namespace brelvo::charm {

inline constexpr std::string_view kCharmBadNumberText = "Thông số Charm không hợp lệ.";
inline constexpr std::string_view kCharmBadKindText = "Kiểu Charm hoặc lỗ không hợp lệ.";
inline constexpr std::string_view kKeycapBadSettingsText = keycap::kKeycapSettingsInvalid;
inline constexpr std::string_view kBadGlyphSetText = keycap::kGlyphSetInvalid;
inline constexpr std::string_view kTooManyOutlinesText = keycap::kTooManyOutlines;
inline constexpr std::string_view kBadOutlineText = keycap::kOutlineInvalid;
inline constexpr std::string_view kOverBedText = keycap::kObjectTooLarge;
inline constexpr std::string_view kLayoutCancelledText = keycap::kKeycapCancelled;

// The common checks and the plate layout are the keycap builder's: both
// products share their settings and their plates.
using ObjectBounds = keycap::ObjectBounds;

// The settings, colours, glyph names and outline points of a character
// set; the first failing text.
Expected<void, std::string> check_character_settings(const KeycapInput& input);

// The charm's own numbers (13 closed ranges), then its kinds.
Expected<void, std::string> check_charm_parameters(const CharmParameters& parameters);

// Adds the charm's triangles to the set's running total; fails once the
// total is over the one-million-triangle budget.
Expected<void, std::string> count_charm_triangles(std::uint64_t& total,
                                                  const std::vector<CharacterPart>& parts);

// The box of every coordinate of every part.
ObjectBounds object_bounds(const std::vector<CharacterPart>& parts);

// The objects in a grid on `bed`-square plates, each resting on z = 0.
Expected<CharacterResult, std::string> place_charms_on_bed(std::vector<CharacterObject> objects,
                                                           const std::vector<ObjectBounds>& bounds,
                                                           double bed, double gap,
                                                           const CancelFlag& cancel,
                                                           std::vector<std::string> warnings);

Expected<CharacterResult, std::string> build_charm_blocking(
    const CharmInput& input, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context);

}  // namespace brelvo::charm
