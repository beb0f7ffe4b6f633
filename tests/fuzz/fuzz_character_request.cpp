// Fuzz entry for the character products (keycaps and charms that carry the
// letters of a text). The first byte picks the road:
//  - the request of build_local_character_product (text, size, font key,
//    custom font as Base64, charm shape), read and checked for both
//    products, and its custom font read as the build reads it;
//  - the keycap builder's input with ready-made letter outlines, checked
//    and, when it passes, built (triangulation and plate layout).
// What must hold: refusals carry their text; a keycap that builds has
// closed triangle lists of finite coordinates.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/cancel.h"
#include "common/json.h"
#include "keycap/keycap_builder.h"
#include "keycap/keycap_validation.h"
#include "native_keycap/character_product.h"
#include "native_keycap/keycap_commands.h"
#include "records/character_records.h"

namespace {

using namespace brelvo;

void character_request(const json::Json& value) {
  auto request = character_request_spec().read(value);
  if (!request) return;
  const bool charm = character_request_passes("charm", *request);
  const bool keycap = character_request_passes("keycap", *request);
  if (charm != keycap) std::abort();  // the test does not depend on the product
  // Only a custom font is read here: the others come from the computer's
  // fonts or the program's pack, which are not outside input.
  if (!charm || request->fontData.empty()) return;
  auto font = read_character_font(*request, std::filesystem::path("/nonexistent"));
  if (!font && font.error().empty()) std::abort();
}

void keycap_input(const json::Json& value) {
  auto input = keycap_input_spec().read(value);
  if (!input) return;
  auto checked = keycap::validate_keycap_input(*input);
  if (!checked) {
    if (checked.error().empty()) std::abort();
    return;
  }
  auto built = keycap::build_keycap_blocking(*input, CancelFlag());
  if (!built) {
    if (built.error().empty()) std::abort();
    return;
  }
  for (const auto& part : built->parts) {
    if (part.triangles.size() % 9 != 0) std::abort();
    for (float v : part.triangles) {
      if (!std::isfinite(v)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!value) return 0;
  if (data[0] % 2 == 0) {
    character_request(*value);
  } else {
    keycap_input(*value);
  }
  return 0;
}
