#include "maker/preview.h"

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

Expected<std::string> render_snapshot_preview_base64(const MakerSnapshot& snapshot,
                                                     const CancelFlag& cancel) {
  std::string text;
  text.reserve(base64::encoded_size(snapshot.labels.size() * 4));
  std::vector<std::uint8_t> piece;
  piece.reserve(kPiecePixels * 4);
  BRELVO_CHECK(draw_pixels(snapshot, cancel, [&](std::size_t, const PaletteEntry* colour) {
    piece.push_back(colour ? colour->r : 0);
    piece.push_back(colour ? colour->g : 0);
    piece.push_back(colour ? colour->b : 0);
    piece.push_back(colour ? 255 : 0);
    if (piece.size() == kPiecePixels * 4) {
      text += base64::encode(piece);
      piece.clear();
    }
  }));
  text += base64::encode(piece);
  return text;
}

}  // namespace brelvo::maker
