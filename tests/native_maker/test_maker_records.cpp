// The records around a maker build: the request argument, palette JSON,
// the part comparison of a re-run, the export's bytes and the palette
// colour overrides of a native build.
#include <gtest/gtest.h>

#include "common/json.h"
#include "native_maker/maker_script_records.h"
#include "native_maker/maker_work.h"

namespace brelvo {
namespace {

json::Json parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Json();
}

TEST(MakerRequestArgument, ReadsObjectsAndArraysAndNamesTheArgumentOnFailure) {
  auto read = [](std::string_view request) {
    json::Json args = parse(std::string("{\"request\":") + std::string(request) + "}");
    return read_maker_request_argument(json::Arguments("build_local_maker", &args));
  };
  auto request = read(R"(["keychain", {}, {"width": 8, "height": 8, "rgba": ""}])");
  ASSERT_TRUE(request) << request.error();
  EXPECT_TRUE(request->edits.empty());
  EXPECT_TRUE(request->layers.is_null());
  EXPECT_FALSE(request->mesh.has_value());

  json::Json script = write_maker_script_request(*read(R"({"mode":"keychain","mesh":null,
      "image":{"width":8,"height":8,"rgba":""}})"));
  EXPECT_EQ(
      json::dump(script),
      R"({"assembly":null,"edits":[],"image":{"height":8,"rgba":"","width":8},)"
      R"("layers":null,"machine":null,"mesh":null,"mode":"keychain","text":null,"values":{}})");

  auto unknown = read(R"({"Mode":"x","image":{"width":8,"height":8,"rgba":""}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().rfind("invalid args `request` for command `build_local_maker`: "
                                  "unknown field `Mode`, expected one of `mode`",
                                  0),
            0u)
      << unknown.error();
  EXPECT_FALSE(read(R"({"mode":"x","image":{"width":64.0,"height":8,"rgba":""}})"));
  EXPECT_FALSE(read(R"(["keychain"])"));
  EXPECT_FALSE(read(R"(["k",{},{"width":8,"height":8,"rgba":""},[],null,null,null,null,null,1])"));
}

TEST(PaletteEntry, IsWrittenWithItsMembersInNameOrder) {
  maker::PaletteEntry entry{"#10a0f0", 12, 16, 160, 240};
  EXPECT_EQ(json::dump(write_palette_entry(entry)),
            R"({"b":240,"g":160,"hex":"#10a0f0","n":12,"r":16})");
}

std::vector<Part> cached_parts() {
  Part part;
  part.name = "Than";
  part.color = "#ffffff";
  part.triangles = {1.0f, 0.1f, 0, 0, 0, 0, 0, 0, 0};
  return {part};
}

TEST(MatchesCachedParts, ComparesNamesColoursRolesAndRoundedFloats) {
  const auto cached = cached_parts();
  const std::string same =
      R"({"parts":[{"name":"Than","color":"#ffffff","triangles":[1,0.1,0,0,0,0,0,0,0],"slot":3}]})";
  EXPECT_TRUE(matches_cached_parts(cached, parse(same)));
  EXPECT_TRUE(matches_cached_parts({}, parse(R"({"parts":[]})")));
  const char* differing[] = {
      R"({"parts":[{"name":"Than","color":"#ffffff","role":"x","triangles":[1,0.1,0,0,0,0,0,0,0]}]})",
      R"({"parts":[{"name":"Than","color":"#fffffe","triangles":[1,0.1,0,0,0,0,0,0,0]}]})",
      R"({"parts":[{"name":"than","color":"#ffffff","triangles":[1,0.1,0,0,0,0,0,0,0]}]})",
      R"({"parts":[{"name":"Than","color":"#ffffff","triangles":["1",0.1,0,0,0,0,0,0,0]}]})",
      R"({"parts":[{"name":"Than","color":"#ffffff","triangles":[1,0.2,0,0,0,0,0,0,0]}]})",
      R"({"parts":[{"name":"Than","color":"#ffffff","triangles":[1,0.1,0,0,0,0,0,0]}]})",
      R"({"parts":[]})",
      R"({"parts":null})",
      R"({})",
  };
  for (const char* text : differing)
    EXPECT_FALSE(matches_cached_parts(cached, parse(text))) << text;

  auto with_role = cached;
  with_role[0].role = "base";
  EXPECT_FALSE(matches_cached_parts(with_role, parse(same)));
  EXPECT_TRUE(matches_cached_parts(
      with_role,
      parse(
          R"({"parts":[{"name":"Than","color":"#ffffff","role":"base","triangles":[1,0.1,0,0,0,0,0,0,0]}]})")));
}

TEST(ExportBytes, TakesWholeNumbersBelow256Only) {
  auto bytes = read_export_bytes(parse(R"({"bytes":[0,1,255]})"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_TRUE(read_export_bytes(parse(R"({"bytes":[]})"))->empty());
  for (const char* bad :
       {R"({"bytes":[256]})", R"({"bytes":[-1]})", R"({"bytes":[1.5]})", R"({"bytes":[7.0]})",
        R"({"bytes":["1"]})", R"({"bytes":{}})", R"({})", R"([1,2])"}) {
    auto read = read_export_bytes(parse(bad));
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), "INVALID_NATIVE_MAKER_EXPORT") << bad;
  }
  json::Json big = json::Json::object();
  big["bytes"] = json::Json::binary(std::vector<std::uint8_t>(kMaxExportBytes + 1, 1));
  EXPECT_EQ(read_export_bytes(std::move(big)).error(), "NATIVE_MAKER_EXPORT_LIMIT");
}

TEST(PaletteOverrides, ChangeColourTextsAndBytesByIndex) {
  auto palette_after = [](std::string_view colors) {
    MakerRequest request;
    request.mesh = parse(std::string("{\"colors\":") + std::string(colors) + "}");
    std::vector<maker::PaletteEntry> palette = {
        {"#000000", 5, 0, 0, 0}, {"#111111", 6, 17, 17, 17}, {"#222222", 7, 34, 34, 34}};
    auto status = apply_palette_overrides(request, palette);
    return std::make_pair(status.has_value(), palette);
  };
  auto [ok, palette] = palette_after(R"({"1":"#ff0000"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(palette[1].hex, "#ff0000");
  EXPECT_EQ(palette[1].r, 255);
  EXPECT_EQ(palette[1].g, 0);
  EXPECT_EQ(palette[1].count, 6u);

  auto [plus_ok, plus] = palette_after(R"({"+1":"Xff00ffzz"})");
  ASSERT_TRUE(plus_ok);
  EXPECT_EQ(plus[1].hex, "Xff00ffzz");
  EXPECT_EQ(plus[1].b, 255);
  EXPECT_EQ(plus[1].g, 0);

  auto [short_plus_ok, short_plus] = palette_after(R"({"0":"#+f+1+2"})");
  ASSERT_TRUE(short_plus_ok);
  EXPECT_EQ(short_plus[0].r, 15);

  for (const char* unchanged : {R"({"7":"#ff0000"})", R"({"1":5})"}) {
    auto [same_ok, same] = palette_after(unchanged);
    EXPECT_TRUE(same_ok) << unchanged;
    EXPECT_EQ(same[1].hex, "#111111") << unchanged;
  }
  for (const char* bad :
       {R"({"x":"#ff0000"})", R"({"1":"#ff0"})", R"({"1":"#gg0000"})", R"({"-1":"#ff0000"})",
        R"({"":"#ff0000"})", R"({"18446744073709551616":"#ff0000"})"}) {
    EXPECT_FALSE(palette_after(bad).first) << bad;
  }
}

}  // namespace
}  // namespace brelvo
