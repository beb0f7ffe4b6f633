// The desktop's part of the maker 3MF: the weld, the numbers and the mesh
// lines put into the program's frame. That the whole file equals the
// program's own writer's for a real build is checked by the CLI tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "../support/unzip.h"
#include "maker/extrude.h"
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
  EXPECT_EQ(welded.vertices[9], 1.0000001);  // the float's own shortest decimal
  EXPECT_TRUE(std::isnan(welded.vertices[12]));
  EXPECT_EQ(welded.vertices[20], 1.0);
}

// Every coordinate is written as the shortest decimal that reads back as
// its corner's float, the nearest of its length, an exact tie going away
// from zero (as the program's writer has it): a reader keeping floats gets
// the mesh's own corners. A cap needle cut on the float grid stays facing
// up, where rounding to millionths turned it over.
TEST(Maker3mfMesh, CornersAreWrittenAsTheirOwnFloats) {
  const std::pair<float, double> cases[] = {
      {0.1f, 0.1},
      {-21.670573718947498f, -21.670574},
      {2.4f, 2.4},
      {1e-7f, 1e-7},
      {319.890625f, 319.89063},    // a tie between 319.89062 and 319.89063
      {-1680.53125f, -1680.5313},  // the same below zero
      {1.00390625f, 1.0039063},    // and just above 1
      {0.5f, 0.5},
      {9.5367431640625e-7f, 9.536743e-7},  // 2^-20
      {16777216.0f, 16777216},
  };
  for (const auto& [corner, written] : cases) {
    const float corners[] = {corner, 0, 0, 1, 0, 0, 0, 1, 0};
    const WeldedPart welded = weld_exact_corners(corners);
    EXPECT_EQ(welded.vertices[0], written) << corner;
    EXPECT_EQ(static_cast<float>(welded.vertices[0]), corner);
  }
  // A needle of the top cap of part "Mau-2-16" of python3-skimage's
  // astronaut.png enlarged to 1024 px (bicubic), "keychain" with the
  // default fields: facing up as cut, turned over once its corners were
  // rounded to millionths.
  const float needle[] = {-18.81701f, 16.211994f,  3.2f,       -18.907627f, 16.218042f,
                          3.2f,       -18.877058f, 16.216002f, 3.2f};
  const auto turn = [](const auto* v) {
    return (static_cast<double>(v[3]) - v[0]) * (static_cast<double>(v[7]) - v[1]) -
           (static_cast<double>(v[4]) - v[1]) * (static_cast<double>(v[6]) - v[0]);
  };
  ASSERT_GT(turn(needle), 0);
  double on_millionths[9];
  for (int k = 0; k < 9; ++k) on_millionths[k] = std::round(needle[k] * 1e6) / 1e6;
  ASSERT_LT(turn(on_millionths), 0) << "the needle no longer shows the fault";
  const WeldedPart welded = weld_exact_corners(needle);
  float read_back[9];
  for (int k = 0; k < 9; ++k) read_back[k] = static_cast<float>(welded.vertices[k]);
  EXPECT_GT(turn(read_back), 0);
}

// A part whose regions meet at points (two boxes touching at a corner, a
// hole on its outer ring's edge): the prism keeps one corner per wedge
// there, and the weld, joining equal corners only, keeps them apart, so
// every edge of the indexed mesh has two faces, one each way.
TEST(Maker3mfMesh, TheWeldKeepsTheSheetsOfPointsWhereRegionsMeetApart) {
  const std::vector<maker::MakerPolygon> regions = {
      {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}},
      {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}, {{{4, 2}, {5, 3}, {3, 3}}}},
  };
  const auto triangles = maker::extrude_layers(regions, 0, 1.5, CancelFlag());
  ASSERT_TRUE(triangles.has_value());
  const WeldedPart welded = weld_exact_corners(*triangles);
  EXPECT_EQ(welded.triangles.size(), triangles->size() / 3);
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t t = 0; t + 2 < welded.triangles.size(); t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      ++edges[{welded.triangles[t + k], welded.triangles[t + (k + 1) % 3]}];
    }
  }
  for (const auto& [edge, count] : edges) {
    const auto reverse = edges.find({edge.second, edge.first});
    ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
    ASSERT_TRUE(reverse != edges.end() && reverse->second == 1) << edge.first << "-" << edge.second;
  }
}

using json::Json;

// A frame of three members, the model's in the middle, with the given mesh
// objects and one component object.
Json frame(Json objects) {
  Json entries = Json::array({Json::array({"[Content_Types].xml", "T"}),
                              Json::array({"3D/3dmodel.model", nullptr}),
                              Json::array({"Metadata/a.config", "C"})});
  Json model = {{"head", "H"},
                {"objects", std::move(objects)},
                {"components", "  <object id=\"3\"><components/></object>"},
                {"tail", "Z"}};
  return Json{{"entries", std::move(entries)}, {"model", std::move(model)}};
}

Json object(Json opening, Json part) {
  Json out = Json::object();
  if (!opening.is_null()) out["opening"] = std::move(opening);
  if (!part.is_null()) out["part"] = std::move(part);
  return out;
}

// Both parts' mesh objects, in the frame's order.
Json two_objects() {
  return Json::array({object("  <object id=\"2\">", 1), object("  <object id=\"1\">", 0)});
}

TEST(Maker3mfMesh, EachMeshObjectOfTheFrameTakesTheMeshLinesOfItsPart) {
  const float first[] = {0, 0, 0, 1.5f, 0, 0, 0, 0.25f, 0};
  const float second[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
  const WeldedPart parts[] = {weld_exact_corners(first), weld_exact_corners(second)};
  auto file = write_framed_3mf(frame(two_objects()), parts);
  ASSERT_TRUE(file) << file.error();
  auto members = testing::unzip(std::string(file->begin(), file->end()));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members["[Content_Types].xml"], "T");
  EXPECT_EQ(members["Metadata/a.config"], "C");
  EXPECT_EQ(
      members["3D/3dmodel.model"],
      "H\n  <object id=\"2\">\n   <mesh>\n    <vertices>"
      "\n     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n     <vertex x=\"0\" y=\"1\" z=\"0\"/>"
      "\n     <vertex x=\"1\" y=\"0\" z=\"0\"/>\n     <vertex x=\"0\" y=\"0\" z=\"1\"/>"
      "\n    </vertices>\n    <triangles>"
      "\n     <triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n     <triangle v1=\"1\" v2=\"3\" v3=\"2\"/>"
      "\n    </triangles>\n   </mesh>\n  </object>"
      "\n  <object id=\"1\">\n   <mesh>\n    <vertices>"
      "\n     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n     <vertex x=\"1.5\" y=\"0\" z=\"0\"/>"
      "\n     <vertex x=\"0\" y=\"0.25\" z=\"0\"/>"
      "\n    </vertices>\n    <triangles>"
      "\n     <triangle v1=\"0\" v2=\"1\" v3=\"2\"/>"
      "\n    </triangles>\n   </mesh>\n  </object>"
      "\n  <object id=\"3\"><components/></object>\nZ");

  // A frame that does not fit the parts is refused, never written in part.
  Json no_components = frame(two_objects());
  no_components["model"].erase("components");
  const Json wrong[] = {
      frame(Json::array({object("o", 2)})),
      frame(Json::array({object("o", -1)})),
      frame(Json::array({object("o", nullptr)})),
      frame(Json::array({object("o", Json::array({0}))})),
      frame(Json::array({object(nullptr, 0)})),
      no_components,
      Json{{"entries", Json::array({Json::array({"3D/3dmodel.model", "x"})})},
           {"model", frame(two_objects())["model"]}},
      Json::array(),
  };
  for (const Json& bad : wrong) {
    auto refused = write_framed_3mf(bad, parts);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Khung 3MF của chương trình Maker không khớp với các khối đã dựng.");
  }
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A model kept on the desktop: the page gets each mesh object's mesh as
// the corners of its box, in the real lines' numbers, and the real model
// is the kept head followed by whatever follows the stand-ins; the
// component objects are part of the head.
TEST(Maker3mfMesh, AKeptModelHandsOutBoxCornersAndPutsTheMeshBack) {
  const float low[] = {0, 0, 0, 1.5f, 0, 0, 0, 0.25f, 0};
  const float high[] = {-2, 1, 3, 0, 1, 3, 0, 4, 3.5f};
  const WeldedPart parts[] = {weld_exact_corners(low), weld_exact_corners(high)};
  Json placed = frame(two_objects());
  placed["model"]["tail"] =
      " <build>\n  <item objectid=\"3\" transform=\"1 0 0 0 1 0 0 0 1 5 5 0\"/>\n </build>";
  auto kept = write_framed_3mf_kept(placed, parts);
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(kept->has_value());
  auto whole = write_framed_3mf(placed, parts);
  ASSERT_TRUE(whole);
  const std::string real =
      testing::unzip(std::string(whole->begin(), whole->end()))["3D/3dmodel.model"];
  auto members = testing::unzip(std::string((*kept)->package.begin(), (*kept)->package.end()));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members["Metadata/a.config"], "C");
  const std::string& stand_in = members["3D/3dmodel.model"];
  ASSERT_TRUE(stand_in.starts_with((*kept)->stand_in_head));
  EXPECT_TRUE((*kept)->stand_in_head.ends_with("<components/></object>"));
  EXPECT_EQ((*kept)->model_head + stand_in.substr((*kept)->stand_in_head.size()), real);
  EXPECT_TRUE(stand_in.ends_with(placed["model"]["tail"].get<std::string>()));
  // The high part first: x from -2 to 0, y from 1 to 4, z from 3 to 3.5;
  // then the low one: x from 0 to 1.5, y from 0 to 0.25, z 0.
  const std::size_t second = stand_in.find("<object id=\"1\">");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(stand_in.find("<vertex x=\"-2\" y=\"1\" z=\"3\"/>"), second);
  EXPECT_LT(stand_in.find("<vertex x=\"0\" y=\"4\" z=\"3.5\"/>"), second);
  EXPECT_GT(stand_in.find("<vertex x=\"0\" y=\"0\" z=\"0\"/>"), second);
  EXPECT_NE(stand_in.find("<vertex x=\"1.5\" y=\"0.25\" z=\"0\"/>"), std::string::npos);
  EXPECT_EQ(count_of(stand_in, "<vertex "), 16u);
  EXPECT_EQ(count_of(stand_in, "<triangle "), 24u);

  // A build item turned off the axes, or a vertex that is no number: the
  // box's corners would not give the real extents, and nothing is kept.
  Json turned = placed;
  turned["model"]["tail"] =
      " <build><item objectid=\"3\" transform=\"0 1 0 -1 0 0 0 0 1 0 0 0\"/></build>";
  auto refused = write_framed_3mf_kept(turned, parts);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
  const float odd[] = {std::nanf(""), 0, 0, 1, 0, 0, 0, 1, 0};
  const WeldedPart with_nan[] = {weld_exact_corners(odd), weld_exact_corners(high)};
  auto no_number = write_framed_3mf_kept(placed, with_nan);
  ASSERT_TRUE(no_number);
  EXPECT_FALSE(no_number->has_value());
}

}  // namespace
}  // namespace brelvo
