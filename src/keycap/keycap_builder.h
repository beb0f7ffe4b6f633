// The keycap builder: one printable keycap per character of a
// `KeycapInput` (the shared hollow body in the base colour with its own
// top, and the character as a legend in the text colour, inlaid flush in
// mode "kham" or raised in mode "noi"), laid out on print-bed plates.
// Pure computation on 64-bit floats: rings, wall strips and triangulated
// flat faces, no solid booleans. Portable C++20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"
#include "records/result_writers.h"

namespace brelvo::keycap {

inline constexpr std::string_view kTooManyTriangles = "Keycap vượt một triệu tam giác.";
inline constexpr std::uint64_t kMaxBuildTriangles = 1'000'000;

// The whole build, or its first failure text. Reads `cancel` at the start,
// before each keycap and in the layout.
Expected<CharacterResult, std::string> build_keycap_blocking(const KeycapInput& input,
                                                             const CancelFlag& cancel);

}  // namespace brelvo::keycap
