#include "common/base64.h"

#include <array>

namespace brelvo::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;

// One table per position in a group of four characters, holding the six
// bits already shifted into place. An invalid character sets bits above the
// 24 data bits, so one OR of the four lookups tells whether the group is
// clean; the per-character check is needed only to report a failure.
using ShiftedTable = std::array<std::uint32_t, 256>;

constexpr ShiftedTable make_table(int shift) {
  ShiftedTable table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint32_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
  }
  return table;
}

constexpr ShiftedTable kTable0 = make_table(18);
constexpr ShiftedTable kTable1 = make_table(12);
constexpr ShiftedTable kTable2 = make_table(6);
constexpr ShiftedTable kTable3 = make_table(0);

// Every 12-bit value as its two characters, so that three bytes are
// written with two lookups.
constexpr std::array<char, 8192> make_pair_table() {
  std::array<char, 8192> table{};
  for (std::size_t v = 0; v < 4096; ++v) {
    table[2 * v] = kAlphabet[v >> 6];
    table[2 * v + 1] = kAlphabet[v & 63];
  }
  return table;
}

constexpr std::array<char, 8192> kPairs = make_pair_table();

constexpr bool is_clean(std::uint32_t group) {
  return group <= 0x00FFFFFFu;
}

std::string bad_character(std::string_view text, std::size_t group_start) {
  std::size_t at = group_start;
  while (at < text.size() && kTable3[static_cast<unsigned char>(text[at])] != kInvalid) ++at;
  if (at < text.size() && text[at] == '=') {
    return "invalid Base64 padding at offset " + std::to_string(at);
  }
  return "invalid Base64 character at offset " + std::to_string(at);
}

std::size_t padding_of(std::string_view text) {
  if (text.size() < 4 || text.size() % 4 != 0) return 0;
  if (text[text.size() - 1] != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// The final group carries the padding: "xxxx", "xxx=" or "xx==". Its
// unused low bits must be zero so that the text is the canonical one.
Status decode_last_group(std::string_view text, std::size_t start, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data()) + start;
  const std::size_t padding = padding_of(text);
  const std::uint32_t group = kTable0[in[0]] | kTable1[in[1]] |
                              (padding == 2 ? 0 : kTable2[in[2]]) |
                              (padding >= 1 ? 0 : kTable3[in[3]]);
  if (!is_clean(group)) return unexpected(bad_character(text, start));
  if ((padding == 2 && (group & 0xFFFFu) != 0) || (padding == 1 && (group & 0xFFu) != 0)) {
    return unexpected(std::string("non-zero trailing bits in the last Base64 symbol"));
  }
  out[0] = static_cast<std::uint8_t>(group >> 16);
  if (padding < 2) out[1] = static_cast<std::uint8_t>(group >> 8);
  if (padding < 1) out[2] = static_cast<std::uint8_t>(group);
  return {};
}

}  // namespace

std::size_t decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return 0;
  return text.size() / 4 * 3 - padding_of(text);
}

Expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return unexpected("Base64 length " + std::to_string(text.size()) + " is not a multiple of 4");
  }
  std::vector<std::uint8_t> bytes(decoded_size(text));
  if (text.empty()) return bytes;

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* out = bytes.data();
  const std::size_t full_groups = text.size() / 4 - 1;
  for (std::size_t g = 0; g < full_groups; ++g, in += 4, out += 3) {
    const std::uint32_t group = kTable0[in[0]] | kTable1[in[1]] | kTable2[in[2]] | kTable3[in[3]];
    if (!is_clean(group)) return unexpected(bad_character(text, g * 4));
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
  }
  BRELVO_CHECK(decode_last_group(text, full_groups * 4, out));
  return bytes;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text(encoded_size(bytes.size()), '=');
  char* out = text.data();
  const std::uint8_t* in = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, in += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    const char* high = &kPairs[2 * (group >> 12)];
    const char* low = &kPairs[2 * (group & 0xFFF)];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
  }
  if (left > 0) {
    const std::uint32_t group =
        (std::uint32_t{in[0]} << 16) | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    if (left == 2) out[2] = kAlphabet[(group >> 6) & 63];
  }
  return text;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace brelvo::base64
