#include "maker/maker_api.h"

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
#include "fonts/outline_dump.h"
#include "maker/edit.h"
#include "maker/preview_wire.h"
#include "maker/products.h"
#include "maker/snapshot.h"
#include "records/maker_records.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#define BRELVO_MAKER_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define BRELVO_MAKER_EXPORT
#endif

struct BrelvoMakerResult {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
};

namespace brelvo::maker {
namespace {

struct Envelope {
  MakerRequest request;
  std::optional<std::string> known_preview;
};

const json::RecordSpec<Envelope>& envelope_spec() {
  static const auto spec = json::RecordSpec<Envelope>("MakerCall", json::UnknownNames::Ignore)
                               .required("request", &Envelope::request,
                                         json::RecordKind<MakerRequest>{&maker_request_spec()})
                               .optional("knownPreview", &Envelope::known_preview, json::Text{});
  return spec;
}

BrelvoMakerResult* make_result(Expected<std::vector<std::uint8_t>> outcome) {
  auto* result = new BrelvoMakerResult;
  result->ok = outcome.has_value();
  if (outcome) {
    result->bytes = std::move(outcome).value();
  } else {
    const std::string& text = outcome.error();
    result->bytes.assign(text.begin(), text.end());
  }
  return result;
}

// The request's snapshot with its edit list replayed. Without edits the
// replay would only trace the same labels again, to the same outlines, so
// the snapshot as built is the answer.
Expected<MakerSnapshot> edited_snapshot(const MakerRequest& request, const CancelFlag& cancel) {
  BRELVO_TRY(MakerSnapshot snapshot, build_maker_snapshot(request, cancel));
  if (request.edits.empty()) return snapshot;
  return apply_maker_edit(snapshot, request, cancel);
}

// {"font": <Base64 of a font file>}: the font reader's record of the font,
// by which the builds are compared.
Expected<std::vector<std::uint8_t>> font_outlines(const json::Json& call) {
  const auto font = call.is_object() ? call.find("font") : call.end();
  if (!call.is_object() || font == call.end() || !font->is_string())
    return unexpected(std::string("INVALID_MAKER_REQUEST: font"));
  auto bytes = base64::decode(font->get_ref<const std::string&>());
  if (!bytes) return unexpected("INVALID_MAKER_REQUEST: " + bytes.error());
  return fonts::dump_font_outlines(*bytes);
}

// The build's font, as the geometry programs are handed it: "fonts" is
// absent, empty, or holds one {"name", "bytes": <Base64>} object whose
// bytes the text step draws with.
Expected<std::optional<std::vector<std::uint8_t>>> call_font(const json::Json& call) {
  const auto fonts = call.find("fonts");
  if (fonts == call.end() || fonts->is_null()) return std::optional<std::vector<std::uint8_t>>();
  if (!fonts->is_array() || fonts->size() > 1)
    return unexpected(std::string("INVALID_MAKER_REQUEST: fonts"));
  if (fonts->empty()) return std::optional<std::vector<std::uint8_t>>();
  const json::Json& font = fonts->front();
  const auto name = font.is_object() ? font.find("name") : font.end();
  const auto bytes = font.is_object() ? font.find("bytes") : font.end();
  if (!font.is_object() || name == font.end() || !name->is_string() ||
      name->get_ref<const std::string&>().empty() || bytes == font.end() || !bytes->is_string())
    return unexpected(std::string("INVALID_MAKER_REQUEST: fonts"));
  auto decoded = base64::decode(bytes->get_ref<const std::string&>());
  if (!decoded) return unexpected("INVALID_MAKER_REQUEST: " + decoded.error());
  if (decoded->empty()) return unexpected(std::string("INVALID_MAKER_REQUEST: fonts"));
  return std::optional<std::vector<std::uint8_t>>(std::move(*decoded));
}

// The native gate without its conditions on what the core now builds (top
// bevels, bevelled letters, layer bands, `layers.bevels`): what the maker
// program's engine hands to the core.
Expected<std::vector<std::uint8_t>> build_reply(const json::Json& call, const Envelope& envelope,
                                                const CancelFlag& cancel) {
  const MakerRequest& request = envelope.request;
  BRELVO_TRY(std::optional<std::vector<std::uint8_t>> font_bytes, call_font(call));
  BRELVO_TRY(MakerSnapshot snapshot, edited_snapshot(request, cancel));
  std::optional<std::span<const std::uint8_t>> font;
  if (font_bytes) font = std::span<const std::uint8_t>(*font_bytes);
  BRELVO_TRY(Output output, assemble_product(request, snapshot, font, cancel));
  std::optional<std::string_view> known;
  if (envelope.known_preview) known = *envelope.known_preview;
  return encode_product_reply(snapshot, output, known, cancel);
}

// The picture's Base64 text, nearly all of a picture request, moved out of
// the tree and an empty text left in its place, so that reading the
// request does not copy it again; nothing reads the tree's copy after that.
std::optional<std::string> take_picture_text(json::Json& call) {
  if (!call.is_object()) return std::nullopt;
  const auto request = call.find("request");
  if (request == call.end() || !request->is_object()) return std::nullopt;
  const auto image = request->find("image");
  if (image == request->end() || !image->is_object()) return std::nullopt;
  const auto rgba = image->find("rgba");
  if (rgba == image->end() || !rgba->is_string()) return std::nullopt;
  std::string text = std::move(rgba->get_ref<std::string&>());
  *rgba = std::string();
  return text;
}

Expected<Envelope> read_envelope(json::Json& call) {
  std::optional<std::string> picture = take_picture_text(call);
  auto envelope = envelope_spec().read(call);
  if (!envelope) return unexpected("INVALID_MAKER_REQUEST: " + envelope.error());
  if (picture) envelope->request.image.rgba = std::move(*picture);
  return envelope;
}

Expected<std::vector<std::uint8_t>> run(std::string_view operation, std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return unexpected("INVALID_MAKER_REQUEST: " + tree.error());
  if (operation == "font_outlines") return font_outlines(*tree);
  auto envelope = read_envelope(*tree);
  if (!envelope) return unexpected(std::move(envelope).error());
  const MakerRequest& request = envelope->request;
  // The C interface runs one job at a time and never cancels it.
  const CancelFlag cancel;
  if (operation == "snapshot") {
    BRELVO_TRY(MakerSnapshot snapshot, edited_snapshot(request, cancel));
    return encode_snapshot(snapshot);
  }
  if (operation == "picture") {
    BRELVO_TRY(MakerSnapshot snapshot, edited_snapshot(request, cancel));
    std::optional<std::string_view> known;
    if (envelope->known_preview) known = *envelope->known_preview;
    return encode_picture_only_reply(snapshot, known, cancel);
  }
  if (operation == "build" || operation == "model") {
    // What the native gate refuses is the geometry program's to build: the
    // program asks for it by "model".
    if (operation == "build" && !maker_request_supported_natively(request)) {
      return unexpected(std::string(kFeatureNotPortedText));
    }
    return build_reply(*tree, *envelope, cancel);
  }
  return unexpected("UNKNOWN_MAKER_OPERATION: " + std::string(operation));
}

}  // namespace
}  // namespace brelvo::maker

extern "C" {

BRELVO_MAKER_EXPORT BrelvoMakerResult* brelvo_maker_run(const char* operation, const char* request,
                                                        size_t length) {
  using namespace brelvo::maker;
  try {
    const std::string_view name = operation ? std::string_view(operation) : std::string_view();
    const std::string_view text = request ? std::string_view(request, length) : std::string_view();
    return make_result(run(name, text));
  } catch (const std::exception& e) {
    return make_result(brelvo::unexpected(std::string("MAKER_INTERNAL_ERROR: ") + e.what()));
  } catch (...) {
    return make_result(brelvo::unexpected(std::string("MAKER_INTERNAL_ERROR")));
  }
}

BRELVO_MAKER_EXPORT int brelvo_maker_result_ok(const BrelvoMakerResult* result) {
  return result && result->ok ? 1 : 0;
}

BRELVO_MAKER_EXPORT const uint8_t* brelvo_maker_result_data(const BrelvoMakerResult* result) {
  return result ? result->bytes.data() : nullptr;
}

BRELVO_MAKER_EXPORT size_t brelvo_maker_result_size(const BrelvoMakerResult* result) {
  return result ? result->bytes.size() : 0;
}

BRELVO_MAKER_EXPORT void brelvo_maker_result_free(BrelvoMakerResult* result) {
  delete result;
}

BRELVO_MAKER_EXPORT void* brelvo_maker_alloc(size_t size) {
  return std::malloc(size ? size : 1);
}

BRELVO_MAKER_EXPORT void brelvo_maker_free(void* pointer) {
  std::free(pointer);
}

}  // extern "C"
