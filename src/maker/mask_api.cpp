/*
 * Runs one mask operation per call for a C caller: JSON text in, a heap-allocated result out. The
 * request is read into one record shared by the operations, its mask is decoded from Base64, and
 * the named operation's output is packed into bytes. Failures come back along the same path and
 * end as text in the same buffer, so the caller reads the ok flag before interpreting the data.
 * The data pointer belongs to the result and stays usable until that result is freed.
 */
#include "maker/mask_api.h"

#include <bit>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/cancel.h"
#include "common/json.h"
#include "common/records.h"
#include "maker/distance.h"
#include "maker/keychain_masks.h"
#include "maker/masks.h"
#include "maker/vectorize.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
// Keeps the linker from dropping functions that nothing inside the module calls, and exports them
// to the host.
#define BRELVO_MASK_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define BRELVO_MASK_EXPORT
#endif

struct BrelvoMaskResult {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
};

namespace brelvo::maker {
namespace {

// The fields of every operation in one record. Only width and height are required, so a request
// names just what its operation reads and the rest keep their defaults.
struct MaskCall {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string mask;  // Base64
  double eps = 0;
  double tension = 0;
  // Presence matters, not only the value: "vectorize" picks its millimetre form by it, while
  // "keychain" falls back to 0.1.
  std::optional<double> scale;
  // Reaches the tracer only when a scale is given; the unscaled "vectorize" does not pass it on.
  double min_area = kMinTracedArea;
  double distance = 0;
  std::uint64_t fit_width = 0;
  std::uint64_t fit_height = 0;
  std::uint64_t sides = 0;
  double corner = 0;
  double rotation = 0;
  KeychainRing ring;
};

// Built once, on the first call, and kept for the life of the program, so the address that
// call_spec embeds stays valid.
const json::RecordSpec<KeychainRing>& ring_spec() {
  static const auto spec =
      json::RecordSpec<KeychainRing>("KeychainRing", json::UnknownNames::Ignore)
          .defaulted("ringOuterD", &KeychainRing::outer_diameter, json::F64{}, 8.0)
          .defaulted("ringInnerD", &KeychainRing::inner_diameter, json::F64{}, 4.0)
          .defaulted("ringAngle", &KeychainRing::angle, json::F64{}, 90.0)
          .defaulted("ringOverlap", &KeychainRing::overlap, json::F64{}, 1.5)
          .defaulted("ringH", &KeychainRing::ring_height, json::F64{}, 0.0)
          .defaulted("baseH", &KeychainRing::base_height, json::F64{}, 2.4);
  return spec;
}

const json::RecordSpec<MaskCall>& call_spec() {
  static const auto spec =
      json::RecordSpec<MaskCall>("MaskCall", json::UnknownNames::Ignore)
          .required("width", &MaskCall::width, json::Usize{})
          .required("height", &MaskCall::height, json::Usize{})
          .defaulted("mask", &MaskCall::mask, json::Text{}, std::string())
          .defaulted("eps", &MaskCall::eps, json::F64{}, 0.0)
          .defaulted("tension", &MaskCall::tension, json::F64{}, 0.0)
          .optional("scale", &MaskCall::scale, json::F64{})
          .defaulted("minArea", &MaskCall::min_area, json::F64{}, kMinTracedArea)
          .defaulted("distance", &MaskCall::distance, json::F64{}, 0.0)
          .defaulted("fitWidth", &MaskCall::fit_width, json::Usize{}, 0u)
          .defaulted("fitHeight", &MaskCall::fit_height, json::Usize{}, 0u)
          .defaulted("sides", &MaskCall::sides, json::Usize{}, 0u)
          .defaulted("corner", &MaskCall::corner, json::F64{}, 0.0)
          .defaulted("rotation", &MaskCall::rotation, json::F64{}, 0.0)
          .embed(&MaskCall::ring, &ring_spec());
  return spec;
}

class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) { little_endian(v, 4); }
  // Carries the exact bit pattern, so no digits are lost as they could be through text.
  void f64(double v) { little_endian(std::bit_cast<std::uint64_t>(v), 8); }
  void bytes(const std::vector<std::uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  // A point count, then x and y as 8 bytes each: three points take 4 + 3 * 16 = 52 bytes.
  void contour(const Contour& c) {
    u32(static_cast<std::uint32_t>(c.size()));
    for (const Point& p : c) {
      f64(p.x);
      f64(p.y);
    }
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  // Shifting, rather than copying memory, gives the same order on any host: 0x01020304 with count
  // 4 is written as 04 03 02 01.
  void little_endian(std::uint64_t v, int count) {
    for (int i = 0; i < count; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> out_;
};

// Every list is preceded by its count, so a reader needs no separators. No polygons give four zero
// bytes; one triangle without holes gives 4 + 52 + 4 = 60 bytes.
std::vector<std::uint8_t> encode_polygons(const std::vector<MakerPolygon>& polygons) {
  ByteWriter out;
  out.u32(static_cast<std::uint32_t>(polygons.size()));
  for (const MakerPolygon& polygon : polygons) {
    out.contour(polygon.outer);
    out.u32(static_cast<std::uint32_t>(polygon.holes.size()));
    for (const Contour& hole : polygon.holes) out.contour(hole);
  }
  return out.take();
}

Expected<std::vector<std::uint8_t>> run(std::string_view operation, std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return unexpected("INVALID_MASK_REQUEST: " + tree.error());
  auto call = call_spec().read(*tree);
  if (!call) return unexpected("INVALID_MASK_REQUEST: " + call.error());
  // Decoded before the operation is looked at, so malformed Base64 fails even "shape", which does
  // not use the mask.
  auto mask = base64::decode(call->mask);
  if (!mask) return unexpected("INVALID_MASK_REQUEST: " + mask.error());
  const std::uint64_t w = call->width, h = call->height;
  // The C interface runs one job at a time and never cancels it.
  const CancelFlag cancel;
  if (operation == "vectorize") {
    if (call->scale) {
      BRELVO_TRY(auto polygons, vectorize_mask_mm(*mask, w, h, *call->scale, call->eps,
                                                  call->tension, call->min_area, cancel));
      return encode_polygons(polygons);
    }
    BRELVO_TRY(auto polygons, vectorize_mask(*mask, w, h, call->eps, call->tension, cancel));
    return encode_polygons(polygons);
  }
  if (operation == "offset") {
    BRELVO_TRY(MakerMask out, offset_mask(*mask, w, h, call->distance, cancel));
    // The move is needed because a member of a local is otherwise copied on return. The reply
    // holds the pixels alone, without width or height.
    return std::move(out.bytes);
  }
  if (operation == "shape") {
    BRELVO_TRY(MakerMask out,
               polygon_shape_mask(w, h, call->fit_width, call->fit_height, call->sides,
                                  call->corner, call->rotation, cancel));
    return std::move(out.bytes);
  }
  if (operation == "keychain") {
    BRELVO_TRY(KeychainMasks out,
               build_keychain_masks(*mask, w, h, call->scale.value_or(0.1), call->ring, cancel));
    ByteWriter writer;
    // This flag tells the reader whether a second mask follows the outline. No lengths are
    // written: with masks of N bytes each, the reply is 1 + N or 1 + 2N bytes.
    writer.u8(out.ring_mask ? 1 : 0);
    writer.bytes(out.outline_mask);
    if (out.ring_mask) writer.bytes(*out.ring_mask);
    return writer.take();
  }
  return unexpected("UNKNOWN_MASK_OPERATION: " + std::string(operation));
}

BrelvoMaskResult* make_result(Expected<std::vector<std::uint8_t>> outcome) {
  auto* result = new BrelvoMaskResult;
  result->ok = outcome.has_value();
  if (outcome) {
    result->bytes = std::move(outcome).value();
  } else {
    const std::string& text = outcome.error();
    // The text is stored without a terminating zero, so its length comes from the result's size.
    result->bytes.assign(text.begin(), text.end());
  }
  return result;
}

}  // namespace
}  // namespace brelvo::maker

extern "C" {

BRELVO_MASK_EXPORT BrelvoMaskResult* brelvo_mask_run(const char* operation, const char* request,
                                                     size_t length) {
  using namespace brelvo::maker;
  // C callers cannot handle C++ exceptions, so those thrown by the run are turned into failure
  // results here.
  try {
    const std::string_view name = operation ? std::string_view(operation) : std::string_view();
    // The length bounds the request, which needs no terminating zero, unlike the operation name. A
    // null request counts as empty text whatever the length.
    const std::string_view text = request ? std::string_view(request, length) : std::string_view();
    return make_result(run(name, text));
  } catch (const std::exception& e) {
    return make_result(brelvo::unexpected(std::string("MAKER_INTERNAL_ERROR: ") + e.what()));
  } catch (...) {
    return make_result(brelvo::unexpected(std::string("MAKER_INTERNAL_ERROR")));
  }
}

BRELVO_MASK_EXPORT int brelvo_mask_result_ok(const BrelvoMaskResult* result) {
  return result && result->ok ? 1 : 0;
}

BRELVO_MASK_EXPORT const uint8_t* brelvo_mask_result_data(const BrelvoMaskResult* result) {
  return result ? result->bytes.data() : nullptr;
}

BRELVO_MASK_EXPORT size_t brelvo_mask_result_size(const BrelvoMaskResult* result) {
  return result ? result->bytes.size() : 0;
}

BRELVO_MASK_EXPORT void brelvo_mask_result_free(BrelvoMaskResult* result) {
  delete result;
}

BRELVO_MASK_EXPORT void* brelvo_mask_alloc(size_t size) {
  // malloc(0) may return null, so asking for at least one byte leaves null to mean failure alone.
  return std::malloc(size ? size : 1);
}

// Only for buffers from brelvo_mask_alloc; results are made with new and go to
// brelvo_mask_result_free.
BRELVO_MASK_EXPORT void brelvo_mask_free(void* pointer) {
  std::free(pointer);
}

}  // extern "C"
