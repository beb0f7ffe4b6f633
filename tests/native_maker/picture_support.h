// Real pictures for the maker service tests: a PNG icon of the system's
// icon theme decoded with libpng into RGBA bytes, scaled by whole pixels
// when a test needs a larger picture, and written as a maker request.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"

namespace brelvo::testing {

inline constexpr const char* kIconPath =
    "/usr/share/icons/Adwaita/48x48/legacy/accessories-calculator.png";
inline constexpr const char* kLargeIconPath =
    "/usr/share/icons/Adwaita/512x512/places/user-home.png";

struct Picture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

inline Picture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return picture;
  }
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path;
  }
  return picture;
}

// Every pixel repeated `factor` times across and down.
inline Picture scaled(const Picture& picture, std::uint64_t factor) {
  Picture out{picture.width * factor, picture.height * factor, {}};
  out.rgba.resize(out.width * out.height * 4);
  for (std::uint64_t y = 0; y < out.height; ++y) {
    for (std::uint64_t x = 0; x < out.width; ++x) {
      const std::uint8_t* from = &picture.rgba[((y / factor) * picture.width + x / factor) * 4];
      std::copy(from, from + 4, &out.rgba[(y * out.width + x) * 4]);
    }
  }
  return out;
}

// The picture cut or padded (transparent) to width x height.
inline Picture fitted(const Picture& picture, std::uint64_t width, std::uint64_t height) {
  Picture out{width, height, std::vector<std::uint8_t>(width * height * 4, 0)};
  for (std::uint64_t y = 0; y < std::min(height, picture.height); ++y) {
    for (std::uint64_t x = 0; x < std::min(width, picture.width); ++x) {
      const std::uint8_t* from = &picture.rgba[(y * picture.width + x) * 4];
      std::copy(from, from + 4, &out.rgba[(y * width + x) * 4]);
    }
  }
  return out;
}

inline json::Json image_json(const Picture& picture) {
  return json::Json{
      {"width", picture.width}, {"height", picture.height}, {"rgba", base64::encode(picture.rgba)}};
}

inline json::Json maker_request(const Picture& picture, std::string mode = "keychain",
                                json::Json values = json::Json::object()) {
  return json::Json{
      {"mode", std::move(mode)}, {"values", std::move(values)}, {"image", image_json(picture)}};
}

// True when the triangles (nine floats each) close up: every directed
// edge is met exactly once and its reverse exactly once, so the surface
// has no holes and every triangle turns the same way as its neighbours.
inline bool is_closed_mesh(std::span<const float> floats) {
  if (floats.empty() || floats.size() % 9 != 0) return false;
  using Corner = std::array<float, 3>;
  std::map<std::pair<Corner, Corner>, int> edges;
  for (std::size_t t = 0; t < floats.size(); t += 9) {
    Corner c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = {floats[t + 3 * k], floats[t + 3 * k + 1], floats[t + 3 * k + 2]};
    for (int k = 0; k < 3; ++k) ++edges[{c[k], c[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    if (count != 1) return false;
    auto reverse = edges.find({edge.second, edge.first});
    if (reverse == edges.end() || reverse->second != 1) return false;
  }
  return true;
}

}  // namespace brelvo::testing
