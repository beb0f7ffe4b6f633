#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json.h"
#include "records/result_writers.h"

namespace brelvo {
namespace {

TEST(InstalledFontList, WritesEntriesInOrderWithEscapes) {
  EXPECT_EQ(write_installed_font_list({}), "[]");
  std::vector<InstalledFont> fonts = {
      {"system:" + std::string(64, 'a'), "Bé \"Na\"", "Regular", "Bé \"Na\" — Regular"},
      {"system:" + std::string(64, '0'), "Tab\tFace/x\x01", "Đậm", "Tab\tFace/x\x01 — Đậm"},
  };
  EXPECT_EQ(write_installed_font_list(fonts),
            "[{\"id\":\"system:" + std::string(64, 'a') +
                "\",\"family\":\"Bé \\\"Na\\\"\",\"style\":\"Regular\","
                "\"label\":\"Bé \\\"Na\\\" — Regular\"},"
                "{\"id\":\"system:" +
                std::string(64, '0') +
                "\",\"family\":\"Tab\\tFace/x\\u0001\",\"style\":\"Đậm\","
                "\"label\":\"Tab\\tFace/x\\u0001 — Đậm\"}]");
}

TEST(CharacterResultWriter, KeysInDeclaredOrderAndShortestDigits) {
  CharacterPart body{"Thân A", "#ffffff", {0.1f, 8.0f, -2.5f, 1e-7f, 16777216.0f, 0, 0, 0, 3}};
  CharacterPart letters{"Chữ A", "#000000", {}};
  CharacterResult result;
  result.parts = {body, letters};
  result.objects = {{"A", {body, letters}, 0}, {"B", {}, 1}};
  result.measurements = {200, 200, 7.5};
  EXPECT_EQ(write_character_result(result),
            R"({"parts":[{"name":"Thân A","color":"#ffffff",)"
            R"("triangles":[0.1,8.0,-2.5,1e-7,16777216.0,0.0,0.0,0.0,3.0]},)"
            R"({"name":"Chữ A","color":"#000000","triangles":[]}],)"
            R"("objects":[{"name":"A","plate":0,"parts":[{"name":"Thân A","color":"#ffffff",)"
            R"("triangles":[0.1,8.0,-2.5,1e-7,16777216.0,0.0,0.0,0.0,3.0]},)"
            R"({"name":"Chữ A","color":"#000000","triangles":[]}]},)"
            R"({"name":"B","plate":1,"parts":[]}],)"
            R"("measurements":{"rong":200.0,"cao":200.0,"day":7.5},"warnings":[]})");
}

TEST(CharacterResultWriter, NonFiniteNumbersBecomeNullAndTheTextStaysJson) {
  CharacterResult result;
  result.parts = {{"p", "#123456", {std::numeric_limits<float>::infinity(), std::nanf(""), 1}}};
  result.measurements = {8, std::numeric_limits<double>::quiet_NaN(), 0.1};
  result.warnings = {"Chữ \"A\" quá mỏng", "line\nbreak"};
  std::string text = write_character_result(result);
  EXPECT_EQ(text, R"({"parts":[{"name":"p","color":"#123456","triangles":[null,null,1.0]}],)"
                  R"("objects":[],"measurements":{"rong":8.0,"cao":null,"day":0.1},)"
                  R"("warnings":["Chữ \"A\" quá mỏng","line\nbreak"]})");
  auto reread = json::parse(text);
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->at("warnings")[0], "Chữ \"A\" quá mỏng");
}

TEST(CharacterResultWriter, PiecesWriteOnTheirOwn) {
  std::string text;
  json::Writer out(text);
  out.begin_array();
  write_character_part(out, {"n", "#abcdef", {1.5f}});
  write_character_object(out, {"o", {}, 18446744073709551615u});
  write_character_measurements(out, {1, 2, 3});
  out.end_array();
  EXPECT_EQ(
      text,
      R"([{"name":"n","color":"#abcdef","triangles":[1.5]},)"
      R"({"name":"o","plate":18446744073709551615,"parts":[]},{"rong":1.0,"cao":2.0,"day":3.0}])");
}

}  // namespace
}  // namespace brelvo
