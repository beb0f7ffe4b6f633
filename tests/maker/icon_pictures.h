// Real pictures for the outline tests: PNG icons decoded with libpng to
// RGBA, scaled bilinearly to a requested size, run through the snapshot
// builder, and every colour's outlines checked (outline_properties.h).
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "maker/contours.h"
#include "maker/field_table.h"
#include "maker/mask_ops.h"
#include "maker/simplify.h"
#include "maker/snapshot.h"
#include "outline_properties.h"
#include "picture_corpus.h"

namespace brelvo::maker::testing {

inline std::optional<TestPicture> load_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  TestPicture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// Every PNG file below the folder, in the order the directory walk finds
// them (none for a folder that is not there).
inline std::vector<std::string> pngs_below(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".png")
      found.push_back(it->path().string());
  }
  return found;
}

// Bilinear scaling to a square of `side` pixels (pixel centres mapped onto
// each other), so that enlarged icons get soft, anti-aliased edges.
inline TestPicture scale_picture(const TestPicture& in, std::uint64_t side) {
  if (in.width == side && in.height == side) return in;
  TestPicture out{side, side, std::vector<std::uint8_t>(side * side * 4)};
  const auto sample = [&](std::uint64_t x, std::uint64_t y, int c) {
    return static_cast<double>(in.rgba[(y * in.width + x) * 4 + static_cast<std::uint64_t>(c)]);
  };
  for (std::uint64_t y = 0; y < side; ++y) {
    const double fy = std::clamp((static_cast<double>(y) + 0.5) * static_cast<double>(in.height) /
                                         static_cast<double>(side) -
                                     0.5,
                                 0.0, static_cast<double>(in.height - 1));
    const auto y0 = static_cast<std::uint64_t>(fy);
    const std::uint64_t y1 = std::min(y0 + 1, in.height - 1);
    const double ty = fy - static_cast<double>(y0);
    for (std::uint64_t x = 0; x < side; ++x) {
      const double fx = std::clamp((static_cast<double>(x) + 0.5) * static_cast<double>(in.width) /
                                           static_cast<double>(side) -
                                       0.5,
                                   0.0, static_cast<double>(in.width - 1));
      const auto x0 = static_cast<std::uint64_t>(fx);
      const std::uint64_t x1 = std::min(x0 + 1, in.width - 1);
      const double tx = fx - static_cast<double>(x0);
      for (int c = 0; c < 4; ++c) {
        const double top = sample(x0, y0, c) * (1 - tx) + sample(x1, y0, c) * tx;
        const double bottom = sample(x0, y1, c) * (1 - tx) + sample(x1, y1, c) * tx;
        out.rgba[(y * side + x) * 4 + static_cast<std::uint64_t>(c)] =
            static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
      }
    }
  }
  return out;
}

struct OutlineSetting {
  const char* name;
  const char* mode;
  json::JsonMap values;
};

inline std::vector<OutlineSetting> outline_settings() {
  return {{"default", "keychain", {}},
          {"k8", "keychain", {{"k", 8}}},
          {"k16", "keychain", {{"k", 16}}},
          {"dia", "dia", {}}};
}

struct SnapshotCheck {
  bool built = false;  // false: the builder refused the picture (e.g. all transparent)
  std::string failure;
  std::vector<std::string> faulty_colours;  // "colour j: <faults>"
  std::vector<OutlineFaults> faults;        // one per faulty colour
};

// Each colour's outlines as the plain steps give them (each outline thinned,
// smoothed and nested alone, without the guard), to measure what the guard
// mends.
inline std::vector<std::vector<MakerPolygon>> plain_palette_outlines(const MakerSnapshot& snapshot,
                                                                     double eps, double tension) {
  std::vector<std::vector<MakerPolygon>> outlines;
  for (std::size_t j = 0; j < snapshot.palette.size(); ++j) {
    const auto mask = colour_mask_from_labels(snapshot.labels, static_cast<std::int16_t>(j));
    std::vector<Contour> kept;
    auto traced = trace_mask_boundaries(mask, snapshot.width, snapshot.height, CancelFlag{});
    for (Contour& c : *traced) {
      Contour simple = simplify_contour(std::move(c), eps);
      if (simple.size() <= 2 || std::fabs(contour_signed_area(simple)) < kMinTracedArea) continue;
      Contour smooth = smooth_contour(std::move(simple), tension);
      if (smooth.size() >= 3) kept.push_back(std::move(smooth));
    }
    auto nested = nest_contours(std::move(kept), CancelFlag{});
    outlines.push_back(nested ? std::move(*nested) : std::vector<MakerPolygon>{});
  }
  return outlines;
}

// Builds the snapshot of `picture` under `setting` and checks every colour
// (with `plain`, of the outlines that the plain steps give instead).
inline SnapshotCheck check_snapshot_outlines(const TestPicture& picture,
                                             const OutlineSetting& setting, bool plain = false) {
  SnapshotCheck check;
  auto snapshot = build_maker_snapshot(setting.mode, setting.values, picture.width, picture.height,
                                       base64::encode(picture.rgba), CancelFlag());
  if (!snapshot) {
    check.failure = snapshot.error();
    return check;
  }
  check.built = true;
  const auto params = resolve_quantize_params(setting.mode, setting.values);
  if (plain) snapshot->outlines = plain_palette_outlines(*snapshot, params->eps, params->tension);
  const std::uint64_t w = snapshot->width, h = snapshot->height;
  const std::size_t colours = snapshot->palette.size();
  std::vector<std::uint64_t> pixels(colours, 0), edges(colours, 0);
  const auto label = [&](std::int64_t x, std::int64_t y) -> std::int64_t {
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(w) || y >= static_cast<std::int64_t>(h))
      return -2;
    return snapshot->labels[static_cast<std::uint64_t>(y) * w + static_cast<std::uint64_t>(x)];
  };
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(h); ++y) {
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(w); ++x) {
      const std::int64_t l = label(x, y);
      if (l < 0) continue;
      ++pixels[static_cast<std::size_t>(l)];
      edges[static_cast<std::size_t>(l)] += (label(x - 1, y) != l) + (label(x + 1, y) != l) +
                                            (label(x, y - 1) != l) + (label(x, y + 1) != l);
    }
  }
  for (std::size_t j = 0; j < colours; ++j) {
    const auto mask = colour_mask_from_labels(snapshot->labels, static_cast<std::int16_t>(j));
    const OutlineFaults f = check_colour_outlines(
        snapshot->outlines[j], pixels[j], edges[j], dropped_area(mask, w, h, params->eps),
        params->eps, static_cast<double>(w), static_cast<double>(h));
    if (f.any()) {
      check.faulty_colours.push_back("colour " + std::to_string(j) + ":" + f.describe());
      check.faults.push_back(f);
    }
  }
  return check;
}

}  // namespace brelvo::maker::testing
