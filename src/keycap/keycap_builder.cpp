/*
 * Turns a validated input into coloured keycap objects arranged on plates. The body is built once;
 * each glyph then gets a copy with its own top and, if it has outlines, a legend part. Triangle
 * totals and bounds are gathered along the way for the size limit and the layout. The first
 * failure or a cancel ends the whole build, with no partial result.
 */
#include "keycap/keycap_builder.h"

#include <algorithm>
#include <vector>

#include "keycap/keycap_body.h"
#include "keycap/keycap_legends.h"
#include "keycap/keycap_validation.h"
#include "keycap/plate_layout.h"

namespace brelvo::keycap {
namespace {

constexpr double kMinLegend = 0.2;
constexpr double kMaxInlayDepth = 1.2;

using Failure = Unexpected<std::string>;

Failure fail(std::string_view text) {
  return unexpected(std::string(text));
}

// Geometry is computed in doubles and narrowed only here, once a part is finished.
std::vector<float> to_floats(const TriangleList& list) {
  std::vector<float> floats(list.size());
  std::transform(list.begin(), list.end(), floats.begin(),
                 [](double value) { return static_cast<float>(value); });
  return floats;
}

// The keycap of one glyph: its body part and, when the glyph has outlines,
// its legend part.
Expected<CharacterObject, std::string> build_one_keycap(const Glyph& glyph,
                                                        const KeycapParameters& parameters,
                                                        const KeycapBody& body) {
  const bool inlaid = parameters.mode == "kham";
  // An inlay is held between 0.2 and 1.2, a raised legend only to at least 0.2: height 3 gives 1.2
  // inlaid but 3 raised. The upper limit keeps the inlay above the cavity ceiling, 1.5 below the
  // top.
  const double legend = inlaid ? std::min(std::max(parameters.height, kMinLegend), kMaxInlayDepth)
                               : std::max(parameters.height, kMinLegend);
  const std::vector<KeycapShape> shapes = collect_keycap_shapes(glyph.regions);

  // Copied because the top faces are appended to it and the shared body must stay unchanged for
  // the next glyph.
  TriangleList body_list = body.triangles;
  TriangleList legend_list;
  if (auto top = append_top_faces(body_list, body.top_outline, shapes, inlaid, legend); !top)
    return unexpected(std::move(top).error());
  if (!shapes.empty()) {
    // With a legend of 0.8 the prisms span 5.2 to 6 when inlaid and 6 to 6.8 when raised.
    const double bottom = inlaid ? kTopHeight - legend : kTopHeight;
    const double top = inlaid ? kTopHeight : kTopHeight + legend;
    if (auto prisms = append_legend_prisms(legend_list, shapes, bottom, top); !prisms)
      return unexpected(std::move(prisms).error());
  }

  CharacterObject object{glyph.name, {}, 0};
  object.parts.push_back({"Thân " + glyph.name, parameters.baseColor, to_floats(body_list)});
  // A glyph without outlines, such as a space, yields a body part alone.
  if (!legend_list.empty()) {
    object.parts.push_back({"Chữ " + glyph.name, parameters.textColor, to_floats(legend_list)});
  }
  return object;
}

std::uint64_t triangle_count(const CharacterObject& object) {
  std::uint64_t count = 0;
  // Nine floats make a triangle: three corners of three coordinates.
  for (const auto& part : object.parts) count += part.triangles.size() / 9;
  return count;
}

}  // namespace

Expected<CharacterResult, std::string> build_keycap_blocking(const KeycapInput& input,
                                                             const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return fail(kKeycapCancelled);
  if (auto valid = validate_keycap_input(input); !valid)
    return unexpected(std::move(valid).error());
  auto body = build_keycap_body();
  if (!body) return unexpected(std::move(body).error());

  std::vector<CharacterObject> objects;
  std::vector<ObjectBounds> bounds;
  objects.reserve(input.glyphs.size());
  bounds.reserve(input.glyphs.size());
  std::uint64_t triangles = 0;
  for (const auto& glyph : input.glyphs) {
    if (cancel.is_cancelled()) return fail(kKeycapCancelled);
    auto object = build_one_keycap(glyph, input.parameters, *body);
    if (!object) return unexpected(std::move(object).error());
    triangles += triangle_count(*object);
    // Checked after each keycap, so an oversized build stops before the remaining glyphs are made.
    // Exactly one million triangles still passes.
    if (triangles > kMaxBuildTriangles) return fail(kTooManyTriangles);
    // Bounds are taken before the object is moved away, and pushed in step so that `bounds[i]`
    // belongs to `objects[i]`.
    bounds.push_back(bounds_of_parts(object->parts));
    objects.push_back(std::move(object).value());
  }
  return place_glyphs_on_bed(std::move(objects), bounds, input.parameters.bed, input.parameters.gap,
                             cancel, {});
}

}  // namespace brelvo::keycap
