/*
 * Doubles a picture tile by tile through a model. upscale_waifu2x fills transparent areas, builds
 * one session and runs run_upscale_pass on the colour image and then, if there is one, on the
 * alpha image. For each tile, tile_input gathers normalised planes, the model runs, and write_tile
 * converts its output to bytes in the shared result buffer. The colour pass has to come first,
 * because it sets alpha to 255 and would wipe out the alpha pass.
 */
#include "local_image/upscale.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "local_image/onnx_runtime.h"
#include "local_image/transparency_fill.h"

namespace brelvo::local_image {

namespace {

// Tiles advance by 240 source pixels, which double to the 480 of an output tile, so outputs meet
// without overlap. The input is 240 + 2 * 8 = 256; these constants must change together.
constexpr std::uint64_t kTileStep = 240;
constexpr std::uint64_t kTileInput = 256;
constexpr std::uint64_t kTileMargin = 8;
constexpr std::uint64_t kTileOutput = 480;
constexpr std::size_t kTileOutputValues = 3 * kTileOutput * kTileOutput;

using Pass = UpscalePass;

struct Tiling {
  std::uint64_t w;
  std::uint64_t h;
};

// The parameter must stay signed. Callers subtract the unsigned kTileMargin, which wraps below
// zero, and the conversion to int64_t restores the negative: the first position of tile 0 arrives
// as -8 and becomes 0. Unsigned, it would clamp to the far edge.
std::uint64_t clamp_index(std::int64_t v, std::uint64_t size) {
  return static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(size) - 1));
}

// The planar [3, 256, 256] input of tile (tx, ty), edges repeated.
std::vector<float> tile_input(const Tiling& t, std::span<const std::uint8_t> source,
                              std::uint64_t tx, std::uint64_t ty) {
  std::vector<float> tile(3 * kTileInput * kTileInput);
  const std::size_t plane = kTileInput * kTileInput;
  for (std::uint64_t i = 0; i < kTileInput; ++i) {
    std::uint64_t sy =
        clamp_index(static_cast<std::int64_t>(kTileStep * ty + i) - kTileMargin, t.h);
    for (std::uint64_t j = 0; j < kTileInput; ++j) {
      std::uint64_t sx =
          clamp_index(static_cast<std::int64_t>(kTileStep * tx + j) - kTileMargin, t.w);
      const std::uint8_t* pixel = &source[(sy * t.w + sx) * 4];
      for (std::size_t c = 0; c < 3; ++c) {
        tile[c * plane + i * kTileInput + j] = static_cast<float>(pixel[c]) / 255.0f;
      }
    }
  }
  return tile;
}

void write_tile(const Tiling& t, const float* out, std::uint64_t tx, std::uint64_t ty, Pass pass,
                std::vector<std::uint8_t>& result) {
  const std::uint64_t rw = 2 * t.w;
  // Trims the last tile to the picture: with h = 300, tile row 1 writes 600 - 480 = 120 rows. The
  // subtraction cannot wrap, because a tile exists only where 240 * ty is below h.
  const std::uint64_t rows = std::min(kTileOutput, 2 * t.h - kTileOutput * ty);
  const std::uint64_t cols = std::min(kTileOutput, rw - kTileOutput * tx);
  const std::size_t plane = kTileOutput * kTileOutput;
  for (std::uint64_t n = 0; n < rows; ++n) {
    std::uint8_t* row = &result[((kTileOutput * ty + n) * rw + kTileOutput * tx) * 4];
    const float* values = out + n * kTileOutput;
    for (std::uint64_t c = 0; c < cols; ++c) {
      // The alpha pass leaves the colour bytes as the colour pass wrote them, and reads only the
      // first plane.
      if (pass == Pass::Colour) {
        row[c * 4 + 0] = unit_to_byte(values[c]);
        row[c * 4 + 1] = unit_to_byte(values[plane + c]);
        row[c * 4 + 2] = unit_to_byte(values[2 * plane + c]);
        row[c * 4 + 3] = 255;
      } else {
        row[c * 4 + 3] = unit_to_byte(values[c]);
      }
    }
  }
}

}  // namespace

// The result must already have room for 2w x 2h RGBA pixels. Tiles are written as they finish, so
// a failure or cancellation leaves it partly filled.
Expected<void, std::string> run_upscale_pass(const OnnxSession& session, std::uint64_t w,
                                             std::uint64_t h, std::span<const std::uint8_t> source,
                                             UpscalePass pass, const CancelFlag& cancel,
                                             std::vector<std::uint8_t>& result) {
  const Tiling t{w, h};
  static constexpr std::array<std::int64_t, 4> kInputShape{1, 3, 256, 256};
  const std::vector<std::string> input_names = session.input_names();
  const std::vector<std::string> output_names = session.output_names();
  if (input_names.empty()) return unexpected(std::string(kUpscaleRunFailed));
  if (output_names.empty()) return unexpected(std::string(kUpscaleOutputInvalid));
  // Rounds up: 240 pixels need one tile, 241 need two.
  const std::uint64_t tiles_x = (t.w + kTileStep - 1) / kTileStep;
  const std::uint64_t tiles_y = (t.h + kTileStep - 1) / kTileStep;
  for (std::uint64_t ty = 0; ty < tiles_y; ++ty) {
    for (std::uint64_t tx = 0; tx < tiles_x; ++tx) {
      BRELVO_CHECK(check_image_cancelled(cancel));
      // The tensor refers to this buffer, so it has to stay in scope through the run.
      std::vector<float> tile = tile_input(t, source, tx, ty);
      auto tensor = make_float_tensor(tile, kInputShape);
      if (!tensor) return unexpected(std::string(kTileTensorFailed));
      auto outputs = session.run({input_names[0]}, {tensor->get()}, {output_names[0]});
      if (!outputs) return unexpected(std::string(kUpscaleRunFailed));
      auto view = read_float_tensor((*outputs)[0]);
      if (!view) return unexpected(std::string(kUpscaleOutputInvalid));
      const std::vector<std::int64_t> expected_shape{1, 3, 480, 480};
      // write_tile indexes the raw data without checks, so shape and count must match exactly
      // before it is called. The view points into outputs, which lives until the tile is written.
      if (view->shape != expected_shape || view->count != kTileOutputValues) {
        return unexpected(std::string(kUpscaleShapeUnsupported));
      }
      BRELVO_CHECK(check_image_cancelled(cancel));
      write_tile(t, view->data, tx, ty, pass, result);
    }
  }
  return {};
}

std::uint8_t unit_to_byte(float v) {
  // Both range tests precede the cast, since converting a NaN or an out-of-range value to a byte
  // is undefined. An input of 0.5 scales to 127.5 and gives 128.
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // negative, zero or not a number
  if (scaled >= 255.0f) return 255;
  // Adding one half is exact in double precision for any float below 2^24,
  // so truncation rounds halves away from zero.
  return static_cast<std::uint8_t>(static_cast<double>(scaled) + 0.5);
}

Expected<UpscaledPicture, std::string> upscale_waifu2x(const std::string& library_path,
                                                       std::span<const std::uint8_t> model,
                                                       std::uint64_t w, std::uint64_t h,
                                                       std::span<const std::uint8_t> rgba,
                                                       const CancelFlag& cancel) {
  // The 640 limit means at most 3 x 3 tiles, so 9 runs per pass.
  if (w < 8 || w > 640 || h < 8 || h > 640 || rgba.size() != w * h * 4) {
    return unexpected(std::string(kUpscaleSizeInvalid));
  }
  BRELVO_CHECK(check_image_cancelled(cancel));
  FilledPicture filled = fill_transparent_pixels(w, h, rgba);
  UpscaledPicture result{
      .width = 2 * w, .height = 2 * h, .rgba = std::vector<std::uint8_t>(4 * w * h * 4, 0)};
  // The zero-filled buffer is already the answer here, transparent black at double size, and the
  // runtime library is not loaded.
  if (filled.all_transparent) return result;
  BRELVO_TRY(OnnxSession session, build_onnx_session(library_path, model));
  BRELVO_CHECK(run_upscale_pass(session, w, h, filled.colour, Pass::Colour, cancel, result.rgba));
  if (filled.alpha) {
    BRELVO_CHECK(run_upscale_pass(session, w, h, *filled.alpha, Pass::Alpha, cancel, result.rgba));
  }
  return result;
}

}  // namespace brelvo::local_image
