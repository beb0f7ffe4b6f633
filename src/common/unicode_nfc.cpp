// NFC through libutf8proc (native; the WebAssembly core does not use it).
#include <utf8proc.h>

#include <cstdlib>

#include "common/unicode.h"

namespace brelvo::unicode {

Expected<std::string, std::string> to_nfc(std::string_view text) {
  if (!is_valid_utf8(text)) return unexpected(std::string("text is not valid UTF-8"));
  // ASCII is its own NFC; most names and texts take this path.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) {
    return unexpected(std::string("NFC normalisation failed: ") + utf8proc_errmsg(length));
  }
  std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
  std::free(mapped);
  return out;
}

}  // namespace brelvo::unicode
