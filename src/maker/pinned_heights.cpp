#include "maker/pinned_heights.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace brelvo::maker {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A pixel coordinate from a key's decimal number: its whole part, or
// nothing when the number is negative or beyond any canvas.
struct Coordinate {
  bool valid = false;   // the text is a decimal number
  bool inside = false;  // ... and names a pixel column or row >= 0
  std::uint64_t value = 0;
};

constexpr std::uint64_t kFarAway = std::uint64_t{1} << 40;

// Reads "-"? digits ("." digits)? from the front of `text`.
Coordinate read_number(std::string_view& text) {
  Coordinate out;
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  std::uint64_t whole = 0;
  bool nonzero = false;
  while (digits < text.size() && is_digit(text[digits])) {
    const auto d = static_cast<std::uint64_t>(text[digits] - '0');
    whole = whole >= kFarAway ? kFarAway : whole * 10 + d;
    nonzero = nonzero || d != 0;
    ++digits;
  }
  if (digits == 0) return out;
  text.remove_prefix(digits);
  std::size_t fraction = 0;
  if (!text.empty() && text.front() == '.') {
    while (fraction + 1 < text.size() && is_digit(text[fraction + 1])) {
      nonzero = nonzero || text[fraction + 1] != '0';
      ++fraction;
    }
    if (fraction == 0) return out;
    text.remove_prefix(fraction + 1);
  }
  out.valid = true;
  out.inside = !(negative && nonzero) && whole < kFarAway;
  out.value = whole;
  return out;
}

struct PinnedKey {
  std::size_t colour = 0;
  Coordinate x;
  Coordinate y;
};

std::optional<PinnedKey> parse_key(std::string_view key) {
  std::size_t digits = 0;
  while (digits < key.size() && digits < 3 && is_digit(key[digits])) ++digits;
  if (digits < 1 || digits > 2 || digits >= key.size() || key[digits] != ':') return std::nullopt;
  PinnedKey out;
  for (std::size_t i = 0; i < digits; ++i)
    out.colour = out.colour * 10 + static_cast<std::size_t>(key[i] - '0');
  key.remove_prefix(digits + 1);
  out.x = read_number(key);
  if (!out.x.valid || key.empty() || key.front() != ',') return std::nullopt;
  key.remove_prefix(1);
  out.y = read_number(key);
  if (!out.y.valid || !key.empty()) return std::nullopt;
  return out;
}

bool holds(const MaskPiece& piece, const PieceFrame& frame, const PinnedKey& key) {
  if (!key.x.inside || !key.y.inside) return false;
  const std::uint64_t cx = key.x.value + frame.pad;
  const std::uint64_t cy = key.y.value + frame.pad;
  if (cx >= frame.width || cy >= frame.height) return false;
  const MaskWindow& w = piece.window;
  if (cx < w.x0 || cy < w.y0 || cx - w.x0 >= w.width || cy - w.y0 >= w.height) return false;
  const std::uint64_t at = (cy - w.y0) * w.width + (cx - w.x0);
  return at < piece.bytes.size() && piece.bytes[at] != 0;
}

}  // namespace

bool is_pinned_height_key(std::string_view key) {
  return parse_key(key).has_value();
}

namespace {

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// True when none of the eight bytes is 0 (exact: no carry crosses bytes).
bool all_bytes_set(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  return ((((v & kLow7) + kLow7) | v) & kHigh) == kHigh;
}

// The runs of set bytes of a row, as [begin, end), handed to `visit` in
// order; clear and set stretches are crossed eight bytes at a time.
template <class Visit>
void for_each_run(const std::uint8_t* row, std::uint64_t begin, std::uint64_t end, Visit&& visit) {
  std::uint64_t x = begin;
  while (x < end) {
    while (x + 8 <= end && load_word(row + x) == 0) x += 8;
    while (x < end && row[x] == 0) ++x;
    if (x == end) return;
    std::uint64_t run_end = x + 1;
    while (run_end + 8 <= end && all_bytes_set(load_word(row + run_end))) run_end += 8;
    while (run_end < end && row[run_end] != 0) ++run_end;
    visit(x, run_end);
    x = run_end;
  }
}

}  // namespace

// Counts and sums run by run; within a run the pixel nearest the mean is
// the mean's column clamped to the run, so the first nearest pixel in
// row-major order is found from one candidate per run.
std::string piece_key(std::size_t colour, const MaskPiece& piece, const PieceFrame& frame) {
  const MaskWindow& w = piece.window;
  std::uint64_t count = 0, sum_x = 0, sum_y = 0;
  std::uint64_t x0 = frame.width, y0 = frame.height, x1 = 0, y1 = 0;
  for (std::uint64_t row_at = 0; row_at < w.height; ++row_at) {
    const std::uint8_t* row = piece.bytes.data() + row_at * w.width;
    const std::uint64_t y = w.y0 + row_at;
    for_each_run(row, 0, w.width, [&](std::uint64_t run_begin, std::uint64_t run_end) {
      const std::uint64_t begin = w.x0 + run_begin, end = w.x0 + run_end;
      const std::uint64_t length = end - begin;
      count += length;
      sum_x += (begin + end - 1) * length / 2;
      sum_y += y * length;
      x0 = begin < x0 ? begin : x0;
      x1 = end - 1 > x1 ? end - 1 : x1;
      y0 = y < y0 ? y : y0;
      y1 = y > y1 ? y : y1;
    });
  }
  if (count == 0) return {};
  const auto mx = static_cast<std::int64_t>(sum_x / count);
  const auto my = static_cast<std::int64_t>(sum_y / count);
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bx = 0, by = 0;
  for (std::uint64_t y = y0; y <= y1; ++y) {
    const std::uint8_t* row = piece.bytes.data() + (y - w.y0) * w.width;
    for_each_run(row, x0 - w.x0, x1 + 1 - w.x0,
                 [&](std::uint64_t run_begin, std::uint64_t run_end) {
                   const auto begin = static_cast<std::int64_t>(w.x0 + run_begin);
                   const auto end = static_cast<std::int64_t>(w.x0 + run_end);
                   const std::int64_t x = std::clamp(mx, begin, end - 1);
                   const std::int64_t dx = x - mx;
                   const std::int64_t dy = static_cast<std::int64_t>(y) - my;
                   const auto d = static_cast<std::uint64_t>(dx * dx + dy * dy);
                   if (d < best) {
                     best = d;
                     bx = static_cast<std::uint64_t>(x);
                     by = y;
                   }
                 });
  }
  // Parts come from the picture's labels, which lie inside the padding.
  const std::uint64_t px = bx >= frame.pad ? bx - frame.pad : 0;
  const std::uint64_t py = by >= frame.pad ? by - frame.pad : 0;
  return std::to_string(colour) + ":" + std::to_string(px) + "," + std::to_string(py);
}

std::optional<double> pinned_height(const json::Json& layers, std::size_t colour,
                                    const MaskPiece& piece, const PieceFrame& frame) {
  if (!layers.is_object()) return std::nullopt;
  const auto heights = layers.find("heights");
  if (heights == layers.end() || !heights->is_object()) return std::nullopt;
  for (auto it = heights->begin(); it != heights->end(); ++it) {
    const std::optional<PinnedKey> key = parse_key(it.key());
    if (!key || key->colour != colour || !it->is_number()) continue;
    if (holds(piece, frame, *key)) return it->get<double>();
  }
  return std::nullopt;
}

}  // namespace brelvo::maker
