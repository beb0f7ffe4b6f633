// The shoe charm's button (mode "charm"): where it sits on the figure
// (`charm_anchor_from_mask`), with the socket disc of a separate button;
// the checks that warn about settings that cannot hold the charm; and the
// button parts, a chamfered flange, a neck and a peg, each extruded as a
// stack of round slabs (`emit_frustum_part`). Millimetres centred on the
// canvas with y upwards. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/field_table.h"
#include "maker/maker_mask.h"
#include "maker/part_mesh.h"
#include "maker/polygon.h"

namespace brelvo::maker {

inline constexpr int kCharmCirclePoints = 64;

struct CharmSocket {
  std::vector<std::uint8_t> socket_mask;  // the socket disc within the outline
  Contour socket_ring;                    // 64 points, millimetres
  double socket_depth = 0;                // millimetres
};

struct CharmAnchor {
  std::optional<CharmSocket> socket;  // a separate button whose socket lies on the figure
  double x = 0;                       // button centre, millimetres
  double y = 0;
  bool separate_button = true;  // false for "lien"
};

// Nothing when the outline has fewer than 5 pixels. Fails with the texts
// of `rasterize_disc_mask` (the cancel text, "INVALID_MAKER_MASK").
Expected<std::optional<CharmAnchor>> charm_anchor_from_mask(std::span<const std::uint8_t> outline,
                                                            std::uint64_t width,
                                                            std::uint64_t height, double mm_per_px,
                                                            const MakerValues& values,
                                                            const CancelFlag& cancel);

// Appends the warnings of the button checks, in order; fails only with
// the failures of `offset_mask`.
Status run_charm_checks(const CharmAnchor& anchor, std::span<const std::uint8_t> outline,
                        std::uint64_t width, std::uint64_t height, double mm_per_px,
                        const MakerValues& values, std::vector<std::string>& warnings,
                        const CancelFlag& cancel);

// A round frustum around (xc, yc) from diameter dB at zA to dA at zB, as
// one straight slab (equal diameters) or ceil(h / 0.15) slabs, 2 to 24,
// each its own part of the given id.
Status emit_frustum_part(std::vector<MakerPart>& parts, double xc, double yc,
                         std::string_view color, const CancelFlag& cancel, std::string_view part_id,
                         double dA, double dB, double zA, double zB);

// The button parts "Charm-vanh", "Charm-co" and "Charm-chot", assembled
// below the relief or laid out for printing beside it.
Status emit_charm_button(std::vector<MakerPart>& parts, const CharmAnchor& anchor,
                         const MakerValues& values, std::string_view color,
                         const CancelFlag& cancel);

// The 64-point circle (xc + r cos(2πk/64), yc + r sin(2πk/64)).
Contour charm_circle(double xc, double yc, double radius);

}  // namespace brelvo::maker
