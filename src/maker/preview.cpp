#include "maker/preview.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/base64.h"
#include "maker/cancel.h"
#include "maker/input.h"

namespace brelvo::maker {

namespace {

constexpr std::uint64_t kCancelStride = 4096;
// Pixels per Base64 piece: 3072 x 4 bytes is a multiple of 3, so that the
// pieces' texts join without padding in between.
constexpr std::size_t kPiecePixels = 3 * 1024;

bool side_in_range(std::uint64_t side) {
  return side >= kMinPictureSide && side <= kMaxPictureSide;
}

// Calls `emit(i, colour)` for every pixel i in order (colour null for a
// transparent one) after the snapshot's checks, polling the cancel flag.
template <class Emit>
Status draw_pixels(const MakerSnapshot& snapshot, const CancelFlag& cancel, Emit&& emit) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (!side_in_range(snapshot.width) || !side_in_range(snapshot.height) ||
      snapshot.labels.size() != snapshot.width * snapshot.height) {
    return unexpected(std::string("INVALID_MAKER_SNAPSHOT"));
  }
  const std::size_t palette_size = snapshot.palette.size();
  for (std::size_t i = 0; i < snapshot.labels.size(); ++i) {
    if (i % kCancelStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    const std::int16_t label = snapshot.labels[i];
    if (label == -1) {
      emit(i, nullptr);
      continue;
    }
    if (label < 0 || static_cast<std::size_t>(label) >= palette_size) {
      return unexpected(std::string("INVALID_MAKER_SNAPSHOT"));
    }
    emit(i, &snapshot.palette[static_cast<std::size_t>(label)]);
  }
  return {};
}

}  // namespace

Expected<std::vector<std::uint8_t>> render_snapshot_preview(const MakerSnapshot& snapshot,
                                                            const CancelFlag& cancel) {
  std::vector<std::uint8_t> rgba(snapshot.labels.size() * 4, 0);
  BRELVO_CHECK(draw_pixels(snapshot, cancel, [&](std::size_t i, const PaletteEntry* colour) {
    if (!colour) return;
    rgba[i * 4] = colour->r;
    rgba[i * 4 + 1] = colour->g;
    rgba[i * 4 + 2] = colour->b;
    rgba[i * 4 + 3] = 255;
  }));
  return rgba;
}

namespace {

// Each label's four bytes, transparent (-1) first.
std::vector<std::array<std::uint8_t, 4>> label_colours(const MakerSnapshot& snapshot) {
  std::vector<std::array<std::uint8_t, 4>> colours{{0, 0, 0, 0}};
  for (const PaletteEntry& entry : snapshot.palette)
    colours.push_back({entry.r, entry.g, entry.b, 255});
  return colours;
}

// Labels whose palette has at most this many colours are drawn three
// pixels (twelve bytes, sixteen characters) at a time from a table of every
// three labels' text.
constexpr std::size_t kMaxTriplePalette = 16;

// Writes the text of `count` pixels from `labels` at `out`, three at a time
// (count a multiple of 3).
void write_triples(std::span<const std::int16_t> labels, const std::vector<char>& table,
                   std::size_t choices, char* out) {
  for (std::size_t i = 0; i + 3 <= labels.size(); i += 3) {
    const std::size_t triple = (static_cast<std::size_t>(labels[i] + 1) * choices +
                                static_cast<std::size_t>(labels[i + 1] + 1)) *
                                   choices +
                               static_cast<std::size_t>(labels[i + 2] + 1);
    std::memcpy(out, table.data() + triple * 16, 16);
    out += 16;
  }
}

std::vector<char> triple_table(const std::vector<std::array<std::uint8_t, 4>>& colours) {
  const std::size_t choices = colours.size();
  std::vector<char> table(choices * choices * choices * 16);
  std::array<std::uint8_t, 12> bytes;
  for (std::size_t a = 0; a < choices; ++a) {
    for (std::size_t b = 0; b < choices; ++b) {
      for (std::size_t c = 0; c < choices; ++c) {
        std::copy_n(colours[a].begin(), 4, bytes.begin());
        std::copy_n(colours[b].begin(), 4, bytes.begin() + 4);
        std::copy_n(colours[c].begin(), 4, bytes.begin() + 8);
        const std::string text = base64::encode(bytes);
        std::memcpy(table.data() + ((a * choices + b) * choices + c) * 16, text.data(), 16);
      }
    }
  }
  return table;
}

}  // namespace

Status check_snapshot_drawable(const MakerSnapshot& snapshot, const CancelFlag& cancel) {
  return draw_pixels(snapshot, cancel, [](std::size_t, const PaletteEntry*) {});
}

Status draw_snapshot_preview_base64(const MakerSnapshot& snapshot, const CancelFlag& cancel,
                                    char* out) {
  const auto colours = label_colours(snapshot);
  const std::span<const std::int16_t> labels(snapshot.labels);
  std::size_t drawn = 0;
  if (snapshot.palette.size() <= kMaxTriplePalette) {
    const std::vector<char> table = triple_table(colours);
    for (; drawn + kPiecePixels <= labels.size(); drawn += kPiecePixels) {
      BRELVO_CHECK(check_maker_cancel(cancel));
      write_triples(labels.subspan(drawn, kPiecePixels), table, colours.size(),
                    out + drawn / 3 * 16);
    }
  }
  // The rest piece by piece, the last piece with its padding.
  std::vector<std::uint8_t> piece;
  piece.reserve(kPiecePixels * 4);
  while (drawn < labels.size()) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const std::size_t count = std::min(kPiecePixels, labels.size() - drawn);
    piece.clear();
    for (std::int16_t label : labels.subspan(drawn, count)) {
      const auto& colour = colours[static_cast<std::size_t>(label + 1)];
      piece.insert(piece.end(), colour.begin(), colour.end());
    }
    const std::string encoded = base64::encode(piece);
    std::copy(encoded.begin(), encoded.end(), out + drawn / 3 * 16);
    drawn += count;
  }
  return {};
}

Expected<std::string> render_snapshot_preview_base64(const MakerSnapshot& snapshot,
                                                     const CancelFlag& cancel) {
  // Every label is checked before any is drawn.
  BRELVO_CHECK(check_snapshot_drawable(snapshot, cancel));
  std::string text(base64::encoded_size(snapshot.labels.size() * 4), '\0');
  BRELVO_CHECK(draw_snapshot_preview_base64(snapshot, cancel, text.data()));
  return text;
}

}  // namespace brelvo::maker
