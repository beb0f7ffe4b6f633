// The desktop's part of the maker 3MF: the weld, the numbers and the mesh
// lines put into the program's frame. That the whole file equals the
// program's own writer's for a real build is checked by the CLI tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/unzip.h"
#include "native_maker/maker_3mf_mesh.h"

namespace brelvo {
namespace {

TEST(Maker3mfMesh, NumbersAreTheWritersShortestDecimals) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-12.5, "-12.5"},
      {128, "128"},
      {1e-7, "0.0000001"},
      {-2.5e-6, "-0.0000025"},
      {123.456789, "123.456789"},
      {1e21, "1000000000000000000000"},
      {0.000001, "0.000001"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(mesh_number_text(value), text) << value;
}

// Corners meet only at the very same position (0 and -0 being one), the
// first one's place kept; a triangle that loses a corner is dropped; a
// corner with a NaN meets no other.
TEST(Maker3mfMesh, TheWeldJoinsEqualCornersOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float corners[] = {
      0,     0, 0, 1,   0, 0, 0,          1, 0,  // a
      -0.0f, 0, 0, 0,   1, 0, 1.0000001f, 0, 0,  // shares two corners, one a hair apart
      1,     0, 0, 1,   0, 0, 0,          1, 0,  // degenerate
      nan,   0, 0, nan, 0, 0, 0,          0, 1,  // two corners that never meet
  };
  WeldedPart welded = weld_exact_corners(corners);
  EXPECT_EQ(welded.triangles, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
  ASSERT_EQ(welded.vertices.size(), 21u);
  EXPECT_EQ(welded.vertices[9], 1.0);  // 1.0000001 in millionths
  EXPECT_TRUE(std::isnan(welded.vertices[12]));
  EXPECT_EQ(welded.vertices[20], 1.0);
}

using json::Json;

// A frame of three members, the model's in the middle, with one object.
Json frame(Json object) {
  Json entries = Json::array({Json::array({"[Content_Types].xml", "T"}),
                              Json::array({"3D/3dmodel.model", nullptr}),
                              Json::array({"Metadata/a.config", "C"})});
  Json model = {{"head", "H"}, {"objects", Json::array({std::move(object)})}, {"tail", "Z"}};
  return Json{{"entries", std::move(entries)}, {"model", std::move(model)}};
}

Json object(Json opening, Json parts) {
  Json out = Json::object();
  if (!opening.is_null()) out["opening"] = std::move(opening);
  out["parts"] = std::move(parts);
  return out;
}

TEST(Maker3mfMesh, TheFrameTakesTheMeshLinesOfItsObjectsParts) {
  const float triangle[] = {0, 0, 0, 1.5f, 0, 0, 0, 0.25f, 0};
  const WeldedPart parts[] = {weld_exact_corners(triangle), weld_exact_corners(triangle)};
  auto file = write_framed_3mf(frame(object("  <object id=\"3\">", Json::array({0, 1}))), parts);
  ASSERT_TRUE(file) << file.error();
  auto members = testing::unzip(std::string(file->begin(), file->end()));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members["[Content_Types].xml"], "T");
  EXPECT_EQ(members["Metadata/a.config"], "C");
  const std::string vertices =
      "\n     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n     <vertex x=\"1.5\" y=\"0\" z=\"0\"/>"
      "\n     <vertex x=\"0\" y=\"0.25\" z=\"0\"/>";
  EXPECT_EQ(members["3D/3dmodel.model"],
            "H\n  <object id=\"3\">\n   <mesh>\n    <vertices>" + vertices + vertices +
                "\n    </vertices>\n    <triangles>"
                "\n     <triangle v1=\"0\" v2=\"1\" v3=\"2\"/>"
                "\n     <triangle v1=\"3\" v2=\"4\" v3=\"5\" p1=\"1\"/>"
                "\n    </triangles>\n   </mesh>\n  </object>\nZ");

  // A frame that does not fit the parts is refused, never written in part.
  const Json wrong[] = {
      frame(object("o", Json::array({2}))),
      frame(object("o", Json::array({-1}))),
      frame(object("o", Json::array())),
      frame(object(nullptr, Json::array({0}))),
      Json{{"entries", Json::array({Json::array({"3D/3dmodel.model", "x"})})},
           {"model", frame(object("o", Json::array({0})))["model"]}},
      Json::array(),
  };
  for (const Json& bad : wrong) {
    auto refused = write_framed_3mf(bad, parts);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Khung 3MF của chương trình Maker không khớp với các khối đã dựng.");
  }
}

}  // namespace
}  // namespace brelvo
