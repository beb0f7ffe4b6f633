// The keychain ring as the builder can print it, and the ring hung on the
// text plate (`ringTren` "chu"). A hole closer to the outer diameter than
// two 0.6 mm walls gets a grown outer diameter and a warning, so the hole
// keeps the size asked for; a ring asked on the text goes on the picture,
// with a warning, when there is no plate to hang it on; on the plate it is
// placed exactly as on the picture (`build_keychain_masks` on the plate's
// raster). docs/maker-disc-ring-layers.md. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "maker/field_table.h"
#include "maker/keychain_masks.h"
#include "maker/part_mesh.h"
#include "maker/polygon.h"

namespace brelvo::maker {

// The thinnest ring wall, each side of the hole.
inline constexpr double kPrintableRingWallMm = 0.6;

// The outer diameter for the hole `inner`: the asked one when it leaves a
// wall of 0.6 mm each side, else grown to leave a wall of 0.6 mm or 1.5
// pixels of the canvas (`mm_per_px`), whichever is thicker, so that the
// ring survives the tracing (a hair more, so that the pixel test of the
// ring masks never finds it short).
double printable_ring_outer(double outer, double inner, double mm_per_px);

// The ring of the field values with `printable_ring_outer`; a grown
// diameter adds its warning.
KeychainRing keychain_ring_of(const MakerValues& values, double mm_per_px,
                              std::vector<std::string>& warnings);

// True when the ring is on and asked on the text.
bool ring_hangs_on_text(const MakerValues& values);

// The values with the ring moved to the picture (and a warning) when it is
// asked on the text but the text makes no plate to hang it on: no
// letters, `plateOn` false, or the text on the picture (side "on").
MakerValues settle_text_ring(MakerValues values, const std::optional<json::Json>& text,
                             std::vector<std::string>& warnings);

// The text parts with the ring on the plate: "Chu-de" (plate and ring),
// "Moc-treo" when the ring has its own height, and "Chu". Fails as the
// text layout, the plate raster and `build_keychain_masks` do.
Status emit_text_with_ring(const json::Json& option, std::span<const std::uint8_t> font,
                           const std::vector<MakerPolygon>& picture, double tension,
                           KeychainRing ring, const std::string& base_colour,
                           std::vector<MakerPart>& parts, const CancelFlag& cancel);

}  // namespace brelvo::maker
