// NFC of the maker text. The native build uses the project's normaliser
// (libutf8proc); the WebAssembly module has no such library and asks its
// JavaScript host, whose String.prototype.normalize gives the same forms.
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "maker/text.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>

// Writes the NFC form of the UTF-8 text into `out` (at most `capacity`
// bytes with the closing zero) and answers its length, or -1 when it does
// not fit.
EM_JS(int, brelvo_maker_nfc, (const char* text, int length, char* out, int capacity), {
  const normal = UTF8ToString(text, length).normalize("NFC");
  if (lengthBytesUTF8(normal) + 1 > capacity) return -1;
  return stringToUTF8(normal, out, capacity);
});
#endif

namespace brelvo::maker {

std::string normalize_maker_text(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return std::string(text);
#if defined(__EMSCRIPTEN__)
  // Composition never lengthens a text by more than three times.
  std::string out(text.size() * 3 + 1, '\0');
  const int written = brelvo_maker_nfc(text.data(), static_cast<int>(text.size()), out.data(),
                                       static_cast<int>(out.size()));
  if (written < 0) return std::string(text);
  out.resize(static_cast<std::size_t>(written));
  return out;
#else
  auto normalized = unicode::to_nfc(text);
  return normalized ? std::move(*normalized) : std::string(text);
#endif
}

}  // namespace brelvo::maker
