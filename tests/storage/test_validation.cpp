#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "project_fixture.h"
#include "storage/validation.h"

namespace brelvo::storage {
namespace {

using brelvo::testing::valid_project;
using json::Json;

constexpr const char* kSchema = "Phiên bản dự án chưa được hỗ trợ.";
constexpr const char* kId = "Mã dự án không hợp lệ.";
constexpr const char* kRevision = "Revision không hợp lệ.";
constexpr const char* kTime = "Thời gian không hợp lệ.";
constexpr const char* kUnit = "Đơn vị hoặc sản phẩm không được hỗ trợ.";
constexpr const char* kName = "Tên dự án phải có 1–80 ký tự.";
constexpr const char* kText = "Nội dung phải có 1–40 ký tự, không xuống dòng.";
constexpr const char* kNumber = "Thông số phải là số.";
constexpr const char* kRange = "Thông số nằm ngoài giới hạn.";
constexpr const char* kFont = "Font chưa được hỗ trợ.";
constexpr const char* kColour = "Màu không hợp lệ.";

Json parsed(const char* text) {
  return *json::parse(text);
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* what;
  std::function<void(Json&)> change;
  const char* message;  // nullptr: accepted
};

TEST(ProjectValidation, RulesTable) {
  const Case cases[] = {
      // schema version, before everything else
      {"schema 1.0", [](Json& p) { p["schemaVersion"] = 1.0; }, kSchema},
      {"schema text", [](Json& p) { p["schemaVersion"] = "1"; }, kSchema},
      {"schema 2", [](Json& p) { p["schemaVersion"] = 2; }, kSchema},
      {"schema missing", [](Json& p) { p.erase("schemaVersion"); }, kSchema},
      {"schema wrong, all wrong",
       [](Json& p) {
         p = Json{{"schemaVersion", 0}, {"id", 5}};
       },
       kSchema},
      {"schema unsigned 1", [](Json& p) { p["schemaVersion"] = std::uint64_t{1}; }, nullptr},
      // id
      {"id upper case", [](Json& p) { p["id"] = "123E4567-E89B-12D3-A456-426614174000"; }, nullptr},
      {"id no hyphens", [](Json& p) { p["id"] = "123e4567e89b12d3a456426614174000"; }, kId},
      {"id braces", [](Json& p) { p["id"] = "{123e4567-e89b-12d3-a456-426614174000}"; }, kId},
      {"id number", [](Json& p) { p["id"] = 12; }, kId},
      {"id missing", [](Json& p) { p.erase("id"); }, kId},
      // revision
      {"revision max", [](Json& p) { p["revision"] = std::uint64_t{9007199254740991}; }, nullptr},
      {"revision 0", [](Json& p) { p["revision"] = 0; }, nullptr},
      {"revision 2^53", [](Json& p) { p["revision"] = std::uint64_t{9007199254740992}; },
       kRevision},
      {"revision -1", [](Json& p) { p["revision"] = -1; }, kRevision},
      {"revision 3.0", [](Json& p) { p["revision"] = 3.0; }, kRevision},
      {"revision text", [](Json& p) { p["revision"] = "3"; }, kRevision},
      // updatedAt
      {"time space", [](Json& p) { p["updatedAt"] = "2025-03-01 08:30:00Z"; }, nullptr},
      {"time fraction", [](Json& p) { p["updatedAt"] = "2025-03-01T08:30:00.123Z"; }, nullptr},
      {"time offset", [](Json& p) { p["updatedAt"] = "2025-03-01T08:30:00+07:00"; }, kTime},
      {"time lower z", [](Json& p) { p["updatedAt"] = "2025-03-01T08:30:00z"; }, kTime},
      {"time empty", [](Json& p) { p["updatedAt"] = ""; }, kTime},
      {"time no date", [](Json& p) { p["updatedAt"] = "Z"; }, kTime},
      // unit and product
      {"unit MM", [](Json& p) { p["unit"] = "MM"; }, kUnit},
      {"product other", [](Json& p) { p["product"] = "keycap"; }, kUnit},
      {"product missing", [](Json& p) { p.erase("product"); }, kUnit},
      // name
      {"name blank", [](Json& p) { p["name"] = "   "; }, kName},
      {"name missing", [](Json& p) { p.erase("name"); }, kName},
      {"name number", [](Json& p) { p["name"] = 3; }, kName},
      {"name 80", [](Json& p) { p["name"] = repeat("ệ", 80); }, nullptr},
      {"name 81", [](Json& p) { p["name"] = repeat("a", 81); }, kName},
      // "e" + circumflex + dot below composes to one character
      {"name 80 decomposed", [](Json& p) { p["name"] = repeat("e\xCC\x82\xCC\xA3", 80); }, nullptr},
      {"name control",
       [](Json& p) {
         p["name"] =
             "a\x01"
             "b";
       },
       kName},
      {"name C1 control",
       [](Json& p) {
         p["name"] =
             "a\xC2\x85"
             "b";
       },
       kName},
      // text
      {"text line break inside", [](Json& p) { p["parameters"]["text"] = "Minh\nAnh"; }, kText},
      {"text line break at end", [](Json& p) { p["parameters"]["text"] = "Minh\n"; }, nullptr},
      {"text 41", [](Json& p) { p["parameters"]["text"] = repeat("x", 41); }, kText},
      {"text 40", [](Json& p) { p["parameters"]["text"] = repeat("ư", 40); }, nullptr},
      {"parameters missing", [](Json& p) { p.erase("parameters"); }, kText},
      {"parameters array", [](Json& p) { p["parameters"] = Json::array(); }, kText},
      // measurements
      {"width 20", [](Json& p) { p["parameters"]["widthMm"] = 20; }, nullptr},
      {"width 120", [](Json& p) { p["parameters"]["widthMm"] = 120.0; }, nullptr},
      {"width 19.99", [](Json& p) { p["parameters"]["widthMm"] = 19.99; }, kRange},
      {"width text", [](Json& p) { p["parameters"]["widthMm"] = "30"; }, kNumber},
      {"width missing", [](Json& p) { p["parameters"].erase("widthMm"); }, kNumber},
      {"width out, thickness text",
       [](Json& p) {
         p["parameters"]["widthMm"] = 200;
         p["parameters"]["baseThicknessMm"] = "3";
       },
       kRange},
      {"thickness 8", [](Json& p) { p["parameters"]["baseThicknessMm"] = 8; }, nullptr},
      {"thickness 0.5", [](Json& p) { p["parameters"]["baseThicknessMm"] = 0.5; }, kRange},
      {"text height 0.4", [](Json& p) { p["parameters"]["textHeightMm"] = 0.4; }, nullptr},
      {"text height 5.01", [](Json& p) { p["parameters"]["textHeightMm"] = 5.01; }, kRange},
      {"text height null", [](Json& p) { p["parameters"]["textHeightMm"] = nullptr; }, kNumber},
      // font
      {"font other", [](Json& p) { p["parameters"]["fontId"] = "roboto"; }, kFont},
      // colours
      {"colour mixed case", [](Json& p) { p["parameters"]["baseColor"] = "#aBcDeF"; }, nullptr},
      {"colour short", [](Json& p) { p["parameters"]["baseColor"] = "#abc"; }, kColour},
      {"colour no hash", [](Json& p) { p["parameters"]["baseColor"] = "abcdef0"; }, kColour},
      {"colour g", [](Json& p) { p["parameters"]["textColor"] = "#abcdeg"; }, kColour},
      {"colour missing", [](Json& p) { p["parameters"].erase("textColor"); }, kColour},
  };
  for (const Case& c : cases) {
    Json project = valid_project();
    c.change(project);
    auto result = validate_text_keychain_project(project);
    if (c.message == nullptr) {
      EXPECT_TRUE(result) << c.what << ": " << result.error().message;
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    const char* code = c.message == kSchema ? "UNSUPPORTED_SCHEMA" : "INVALID_PROJECT";
    EXPECT_EQ(result.error(), command_error(code, c.message)) << c.what;
  }
}

TEST(ProjectValidation, NotAnObjectIsAnUnsupportedSchema) {
  for (const char* text : {"[]", "null", "1", "\"x\""}) {
    auto result = validate_text_keychain_project(parsed(text));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), command_error("UNSUPPORTED_SCHEMA", kSchema)) << text;
  }
}

TEST(ProjectValidation, RebuildsKnownMembersNormalised) {
  Json project = parsed(R"({
    "updatedAt": "2025-03-01T08:30:00.5Z", "extra": true, "unit": "mm",
    "id": "123E4567-e89b-12d3-a456-426614174000", "revision": 7, "schemaVersion": 1,
    "product": "text-keychain", "name": "  Mo\u0301c kho\u0301a\u3000",
    "parameters": {"textColor": "#AbCdEf", "text": "\tMinh\n", "widthMm": 30,
                   "baseThicknessMm": 2.50, "textHeightMm": 1, "fontId": "be-vietnam-pro-bold",
                   "baseColor": "#000000", "more": [1, 2]}
  })");
  auto result = validate_text_keychain_project(project);
  ASSERT_TRUE(result) << result.error().message;
  Json expected = parsed(R"({
    "id": "123E4567-e89b-12d3-a456-426614174000", "name": "Móc khóa",
    "parameters": {"baseColor": "#000000", "baseThicknessMm": 2.5, "fontId": "be-vietnam-pro-bold",
                   "text": "Minh", "textColor": "#AbCdEf", "textHeightMm": 1, "widthMm": 30},
    "product": "text-keychain", "revision": 7, "schemaVersion": 1, "unit": "mm",
    "updatedAt": "2025-03-01T08:30:00.5Z"
  })");
  EXPECT_TRUE(json::equal_by_kind(*result, expected)) << result->dump();
  // Integers stay integers, fractions stay fractions.
  EXPECT_TRUE((*result)["parameters"]["widthMm"].is_number_integer());
  EXPECT_TRUE((*result)["parameters"]["baseThicknessMm"].is_number_float());
  // The given document is not changed, and validating again gives the same.
  EXPECT_TRUE(project.contains("extra"));
  auto again = validate_text_keychain_project(*result);
  ASSERT_TRUE(again);
  EXPECT_TRUE(json::equal_by_kind(*again, *result));
}

TEST(ProjectValidation, NormalisedText) {
  EXPECT_EQ(collect_normalized_text("Vie\xCC\xA3\xCC\x82t"), "Việt");
  EXPECT_EQ(collect_normalized_text("abc"), "abc");
}

}  // namespace
}  // namespace brelvo::storage
