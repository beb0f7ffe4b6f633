// Fuzz entry for the font pack reader. Built as a libFuzzer program when
// the compiler is Clang (target fuzz_font_pack, see ../CMakeLists.txt);
// the storage tests also drive it over a fixed set of mutated packs.
//
// The first byte picks the requested name, so that lookups hit and miss;
// the rest is the pack, copied into a buffer of exactly its size, so that
// any read past the end of the pack is caught by AddressSanitizer. The
// member that comes back must lie inside that buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "storage/font_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kNames[] = {"a.ttf", "b.otf", "A.TTF", "c.ttf", ""};
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  std::vector<std::uint8_t> pack(data + 1, data + size);
  auto member = brelvo::read_font_pack(pack, name);
  if (member) {
    const std::uint8_t* begin = pack.data();
    const std::uint8_t* end = begin + pack.size();
    if (member->data() < begin || member->data() + member->size() > end || member->empty()) {
      std::abort();
    }
    // Touch every byte of the member.
    volatile std::uint8_t sum = 0;
    for (std::uint8_t b : *member) sum = static_cast<std::uint8_t>(sum + b);
  }
  return 0;
}
