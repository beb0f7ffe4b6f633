// Part meshes: the part list, the build's triangle budget, part metadata and
// display names, and the small helpers the product assembler shares.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maker/extrude.h"
#include "maker/part_mesh.h"

namespace brelvo::maker {
namespace {

// The cancellation test compares this text exactly with the error that emit_part_mesh returns, so
// a change to the library's message must be made here too.
const char* const kCancelled = "Đã hủy dựng Maker.";
// Four corners and no holes. Its prism has 12 triangles, 2 for each of the two caps and 2 for each
// of the four sides, and the triangle budget test depends on that count.
const MakerPolygon kUnitSquare{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}};

// Builds the reference triangles by calling the extruder directly. A failure is recorded with
// EXPECT, because ASSERT needs a function returning void, and the empty list then makes the
// caller's comparison fail as well.
TriangleList extrude(const std::vector<MakerPolygon>& regions, double z0, double z1) {
  auto result = extrude_layers(regions, z0, z1, CancelFlag());
  EXPECT_TRUE(result.has_value());
  return result.has_value() ? *result : TriangleList{};
}

TEST(PartMesh, AppendsThePartWithNameColourRoleAndMetadata) {
  std::vector<MakerPart> parts;
  // ASSERT stops the test here on failure, since the checks below index parts[0].
  ASSERT_TRUE(
      emit_part_mesh(parts, "De-vanh", "#aabbcc", {kUnitSquare}, 0, 2.5, "vien", CancelFlag())
          .has_value());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "Đế / thân — viền bao ngoài");
  EXPECT_EQ(parts[0].color, "#aabbcc");
  EXPECT_EQ(parts[0].role, std::optional<std::string>("vien"));
  // Exact float equality is intended: the part must hold what the extruder gives for the same
  // region and heights, with no rounding or reordering on the way.
  EXPECT_EQ(parts[0].triangles, extrude({kUnitSquare}, 0, 2.5));
  // The number kinds are part of the expectation: layerIndex is written as the unsigned 0u, while
  // z0 and z1 are floating point, so z0 is 0.0 and not 0.
  const json::Json expected = {{"art", false},     {"bevelable", true},      {"editKey", "De-vanh"},
                               {"layerIndex", 0u}, {"materialRole", "vien"}, {"z0", 0.0},
                               {"z1", 2.5}};
  EXPECT_TRUE(json::equal_by_kind(parts[0].meta, expected)) << parts[0].meta.dump();
}

TEST(PartMesh, NothingToAddIsNotAFailure) {
  std::vector<MakerPart> parts;
  // The three points all have y = 0, so the ring encloses no area and there is nothing to extrude.
  const MakerPolygon sliver{{{0, 0}, {1, 0}, {0.001, 0}}, {}};
  EXPECT_TRUE(emit_part_mesh(parts, "De", "#000000", {}, 0, 1, {}, CancelFlag()).has_value());
  // Equal heights, and in the next call a top below the bottom, count as an empty part and not as
  // an error. Callers can therefore pass a layer of no thickness without testing for it first.
  EXPECT_TRUE(
      emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 1, 1, {}, CancelFlag()).has_value());
  EXPECT_TRUE(
      emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 2, 1, {}, CancelFlag()).has_value());
  EXPECT_TRUE(emit_part_mesh(parts, "De", "#000000", {sliver}, 0, 1, {}, CancelFlag()).has_value());
  EXPECT_TRUE(parts.empty());
}

TEST(PartMesh, ExtrusionFailuresPassUnchangedAndAddNothing) {
  std::vector<MakerPart> parts;
  // NaN compares false with everything, so a test such as z1 <= z0 does not catch it. It has to
  // come back as an error and not as the quiet success that an empty height gives.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto status = emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, nan, 1, {}, CancelFlag());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "INVALID_MAKER_EXTRUSION");
  // 1e39 is finite as a double but above the largest float, about 3.4e38, so it cannot be stored
  // as a triangle coordinate.
  status = emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 0, 1e39, {}, CancelFlag());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "INVALID_MAKER_EXTRUSION");
  CancelFlag cancel;
  cancel.cancel();
  status = emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 0, 1, {}, cancel);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), kCancelled);
  // The same list went through all three failures, so this shows that none of them left a partial
  // part behind.
  EXPECT_TRUE(parts.empty());
}

TEST(PartMesh, BuildTriangleBudgetAtTheLimitAndOnePast) {
  // 499,988 triangles already, and a unit square brings 12 more.
  std::vector<MakerPart> parts(1);
  // Each triangle takes nine floats, three corners of three coordinates. 499,988 + 12 is exactly
  // 500,000, so the first square is accepted, and a second one would make 500,012. The values can
  // stay zero because the budget depends on the length of the list.
  parts[0].triangles.assign(9 * 499'988, 0.0f);
  ASSERT_TRUE(
      emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 0, 1, {}, CancelFlag()).has_value());
  ASSERT_EQ(parts.size(), 2u);
  auto status = emit_part_mesh(parts, "De", "#000000", {kUnitSquare}, 0, 1, {}, CancelFlag());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "TOO_MANY_TRIANGLES");
  // The refused part must not be appended, so the list stays as the last accepted call left it.
  EXPECT_EQ(parts.size(), 2u);
  // A part that adds nothing is still fine at the limit.
  EXPECT_TRUE(emit_part_mesh(parts, "De", "#000000", {}, 0, 1, {}, CancelFlag()).has_value());
}

// One id and what part_metadata should derive from it; the heights and the missing role are the
// same for each case and are set in the test body.
struct MetaCase {
  const char* id;
  const char* edit_key;
  std::uint64_t layer;
  bool art;
};

class PartMetadata : public ::testing::TestWithParam<MetaCase> {};

TEST_P(PartMetadata, EditKeyLayerAndArt) {
  const MetaCase& c = GetParam();
  const json::Json meta = part_metadata(c.id, 0.5, 1.5, std::nullopt);
  // The exact count makes an added or dropped key fail here, even when the keys checked below are
  // right.
  EXPECT_EQ(meta.size(), 7u);
  EXPECT_EQ(meta.at("editKey"), c.edit_key);
  // The index must be stored as unsigned: the largest case, 18446744073709551614, does not fit a
  // signed 64-bit integer.
  EXPECT_TRUE(meta.at("layerIndex").is_number_unsigned());
  EXPECT_EQ(meta.at("layerIndex").get<std::uint64_t>(), c.layer);
  EXPECT_EQ(meta.at("art"), c.art);
  // A missing role is written as an explicit null, so the key is still there for readers.
  EXPECT_TRUE(meta.at("materialRole").is_null());
  EXPECT_EQ(meta.at("z0"), 0.5);
  EXPECT_EQ(meta.at("z1"), 1.5);
  EXPECT_EQ(meta.at("bevelable"), true);
}

// The number after "Mau-" counts from one: "Mau-3" gives layer 2 and key "c2", and text after the
// digits is ignored. A leading plus is accepted, but a minus, a space or no digits gives layer 0.
// Zero stays 0 instead of wrapping, and a number past 64 bits also gives 0. Other ids, including
// lower-case "mau-3", keep themselves as the key and are not art.
INSTANTIATE_TEST_SUITE_P(
    Ids, PartMetadata,
    ::testing::Values(MetaCase{"Mau-3", "c2", 2, true}, MetaCase{"Mau-3-2", "c2", 2, true},
                      MetaCase{"Mau-3-duoi", "c2", 2, true}, MetaCase{"Mau-+12", "c11", 11, true},
                      MetaCase{"Mau-0", "c0", 0, true}, MetaCase{"Mau-x", "c0", 0, true},
                      MetaCase{"Mau-", "c0", 0, true}, MetaCase{"Mau-+", "c0", 0, true},
                      MetaCase{"Mau--3", "c0", 0, true}, MetaCase{"Mau- 3", "c0", 0, true},
                      MetaCase{"Mau-18446744073709551615", "c18446744073709551614",
                               18446744073709551614u, true},
                      MetaCase{"Mau-18446744073709551616", "c0", 0, true},
                      MetaCase{"De", "De", 0, false}, MetaCase{"mau-3", "mau-3", 0, false}));

TEST(PartDisplayName, FromTheFieldTableOrTheIdItself) {
  EXPECT_EQ(part_display_name("Chu-de"), "Chữ — đế đỡ");
  // An id without a table entry comes back as it is, and so does the empty id, so the lookup has
  // no failure case to handle.
  EXPECT_EQ(part_display_name("Mau-1"), "Mau-1");
  EXPECT_EQ(part_display_name(""), "");
}

TEST(LowerPartId, AppendsTheLowerSuffix) {
  // The suffix goes at the end, which keeps a layer's number readable: "Mau-3-duoi" still gives
  // "c2" in the metadata cases above.
  EXPECT_EQ(lower_part_id("De-vanh"), "De-vanh-duoi");
}

TEST(OptionalMeshObject, AcceptsMissingNullAndObjectsOnly) {
  const json::Json null_value = nullptr;
  const json::Json object = json::Json::object();
  // Two levels are checked: the outer result says whether the value was acceptable, and the
  // pointer inside says whether there is an object. A missing value and a JSON null both succeed
  // with a null pointer.
  auto missing = optional_mesh_object(nullptr);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, nullptr);
  auto null_result = optional_mesh_object(&null_value);
  ASSERT_TRUE(null_result.has_value());
  EXPECT_EQ(*null_result, nullptr);
  auto object_result = optional_mesh_object(&object);
  ASSERT_TRUE(object_result.has_value());
  // The address is compared, not the content: the result points at the caller's own object, which
  // must therefore outlive it.
  EXPECT_EQ(*object_result, &object);
  for (const json::Json& bad :
       {json::Json(3), json::Json("x"), json::Json::array(), json::Json(false)}) {
    auto refused = optional_mesh_object(&bad);
    ASSERT_FALSE(refused.has_value()) << bad.dump();
    EXPECT_EQ(refused.error(), "INVALID_MAKER_LAYER");
  }
}

TEST(CombineLegoMasks, PixelRule) {
  // Every combination of shape in {0, 1, 2}, clear, grown and shrunk in {0, 1}.
  MakerMask shape{24, 1, {}}, clear{24, 1, {}}, grown{24, 1, {}}, shrunk{24, 1, {}};
  std::vector<std::uint8_t> expected;
  // The four masks and the expected bytes grow together, so index i means the same combination in
  // each. The loops give 3 * 2 * 2 * 2 = 24 pixels, which must match the width declared above.
  for (std::uint8_t s = 0; s < 3; ++s) {
    for (std::uint8_t a = 0; a < 2; ++a) {
      for (std::uint8_t b = 0; b < 2; ++b) {
        for (std::uint8_t c = 0; c < 2; ++c) {
          shape.bytes.push_back(s);
          clear.bytes.push_back(a);
          // Set pixels are 7 here, so the code must treat any non-zero grown byte as set and not
          // compare it with 1.
          grown.bytes.push_back(static_cast<std::uint8_t>(b * 7));
          shrunk.bytes.push_back(c);
          // A pixel survives when shape is exactly 1, clear is 0, and either grown is set or
          // shrunk is not. For example 1, 0, 0, 1 gives 0, while 1, 0, 7, 1 gives 1; a shape byte
          // of 2 gives 0 whatever the others hold.
          expected.push_back(s == 1 && a == 0 && (b != 0 || c == 0) ? 1 : 0);
        }
      }
    }
  }
  const auto combined = combine_lego_masks(shape, clear, grown, shrunk);
  ASSERT_TRUE(combined.has_value());
  EXPECT_EQ(combined->width, 24u);
  EXPECT_EQ(combined->height, 1u);
  EXPECT_EQ(combined->bytes, expected);
}

TEST(CombineLegoMasks, RefusesMasksOfOtherSizes) {
  const MakerMask four{2, 2, {1, 1, 1, 1}};
  const MakerMask wide{4, 1, {1, 1, 1, 1}};
  // The header says 2 by 2, but one byte is missing, so comparing widths and heights alone would
  // let it through.
  const MakerMask short_bytes{2, 2, {1, 1, 1}};
  // The 2 by 2 and 4 by 1 masks both hold four bytes, so a check of byte counts alone would not
  // tell them apart. Each pair is tried both ways round, as the first and the third argument.
  for (const auto& [a, b] : std::vector<std::pair<MakerMask, MakerMask>>{
           {four, wide}, {wide, four}, {four, short_bytes}, {short_bytes, four}}) {
    const auto combined = combine_lego_masks(a, four, b, four);
    ASSERT_FALSE(combined.has_value());
    EXPECT_EQ(combined.error(), "INVALID_MAKER_MASK");
  }
}

}  // namespace
}  // namespace brelvo::maker
