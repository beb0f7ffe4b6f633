// Requests and builds for the native product tests: a request from a mode,
// its values and a picture, a build through the snapshot and assembly with
// an optional font, a part's id as the editor names it, and the mesh checks
// every built product must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/base64.h"
#include "maker/products.h"
#include "maker/snapshot.h"
#include "product_corpus.h"

namespace brelvo::maker::testing {

inline json::JsonMap map_of(const json::Json& object) {
  json::JsonMap map;
  for (auto it = object.begin(); it != object.end(); ++it) map[it.key()] = *it;
  return map;
}

inline MakerRequest request_of(const std::string& mode, const json::Json& values,
                               const TestPicture& picture, json::Json layers = nullptr) {
  MakerRequest request;
  request.mode = mode;
  request.values = map_of(values);
  request.image = {picture.width, picture.height, base64::encode(picture.rgba)};
  request.layers = std::move(layers);
  return request;
}

inline Expected<Output> build(const MakerRequest& request,
                              std::optional<std::span<const std::uint8_t>> font = std::nullopt) {
  const CancelFlag cancel;
  BRELVO_TRY(MakerSnapshot snapshot, build_maker_snapshot(request, cancel));
  return assemble_product(request, snapshot, font, cancel);
}

// The picture's parts go by their name, the others by their edit key.
inline std::string id_of(const Part& part) {
  return part.extras.at("art").get<bool>() ? part.name
                                           : part.extras.at("editKey").get<std::string>();
}

inline void expect_sound_meshes(const Output& output) {
  std::size_t total = 0;
  for (const Part& part : output.parts) {
    const auto check = check_mesh(part.triangles);
    EXPECT_TRUE(check.closed) << id_of(part);
    EXPECT_EQ(check.folds, 0u) << id_of(part);
    EXPECT_GT(check.volume, 0) << id_of(part);
    // Whatever the part's shape, its flat faces at its lowest and highest
    // z have material on one side only: they face down and up.
    EXPECT_EQ(check_caps(part.triangles).inverted, 0u) << id_of(part) << ": caps facing in";
    total += check.triangles;
  }
  EXPECT_LE(total, kMaxBuildTriangles);
}

}  // namespace brelvo::maker::testing
