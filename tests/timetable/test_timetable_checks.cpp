#include <gtest/gtest.h>

#include "timetable/timetable_checks.h"
#include "timetable_fixtures.h"

namespace brelvo::timetable {
namespace {

using testing::parse_json;
using testing::settings_with;

const std::string kSystemFont = "system:" + std::string(64, 'a');

json::Json placement(std::string code, double x = 0) {
  return {{"ma", code}, {"x", x}, {"y", 0}, {"xoay", 0}, {"tyLe", 1}};
}

// One sticker part of `triangles` triangles.
json::Json sticker_part(std::size_t triangles, double coordinate = 1) {
  return {{"color", "#ff0000"},
          {"triangles", json::Json(std::vector<double>(9 * triangles, coordinate))}};
}

std::string check(const json::Json& settings, const json::Json& stickers = nullptr,
                  std::string machine = "bambu") {
  TimetableRequest request{settings, std::move(machine), stickers};
  auto layout = parse_timetable_request(request);
  return layout ? "" : layout.error();
}

TEST(TimetableChecks, BoardRulesInOrder) {
  struct Case {
    const char* changes;
    const char* failure;
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"bang": 1})", "INVALID_TIMETABLE: settings.bang"},
      {R"({"buoi": [{"ma": "a", "ten": "b", "bat": true, "soTiet": 5},
                    {"ma": "a", "ten": "b", "bat": true, "soTiet": 5}]})",
       "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"buoi.0.bat": false, "buoi.1.bat": false})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"buoi.2.soTiet": 0})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"buoi.2.soTiet": 13})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"buoi.2.soTiet": 12})", ""},
      {R"({"buoi.0.soTiet": 4.5})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"monHoc.ds.0.so": 2.5})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"monHoc.ds.0.so": 51})", "INVALID_TIMETABLE_DIMENSIONS"},
      {R"({"bang.day": 0.5})", "INVALID_TIMETABLE: settings.bang.day"},
      {R"({"machine": "u1"})", ""},
      {R"({"ngay.font": "Baloo2"})", "INVALID_FONT"},
      {R"({"khungTen.the.font": "chewy"})", ""},
      // A bad font and a missing sticker: fonts come first.
      {R"({"nhanBuoi.font": "nope", "sticker.ds": [{"ma": "s", "x": 0, "y": 0, "xoay": 0, "tyLe": 1}]})",
       "INVALID_FONT"},
      {R"({"ngay.so": 6, "o.dai": 61, "bang.leTrai": 10.5})", ""},
      {R"({"ngay.so": 6, "o.dai": 61, "bang.leTrai": 11})", "TIMETABLE_EXCEEDS_400_MM"},
      {R"({"buoi.0.soTiet": 12, "buoi.1.soTiet": 12, "buoi.2.soTiet": 12, "buoi.2.bat": true})",
       "TIMETABLE_EXCEEDS_400_MM"},
      {R"({"o.boGoc": 6})", "Ô thẻ 31 × 11 mm không chứa được bo góc R6."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    json::Json changes = parse_json(c.changes);
    std::string machine = "bambu";
    if (changes.contains("machine")) {
      machine = changes["machine"];
      changes.erase("machine");
    }
    EXPECT_EQ(check(settings_with(changes), nullptr, machine), c.failure);
  }
  EXPECT_EQ(check(settings_with(json::Json::object()), nullptr, "Bambu"),
            "INVALID_TIMETABLE_MACHINE");
}

TEST(TimetableChecks, SubjectCardsAndPlacementCount) {
  json::Json settings = settings_with(json::Json::object());
  for (auto& subject : settings["monHoc"]["ds"]) subject["so"] = 10;
  EXPECT_EQ(check(settings), "");
  settings["monHoc"]["ds"][3]["so"] = 11;
  EXPECT_EQ(check(settings), "TOO_MANY_SUBJECT_CARDS");

  json::Json stickers = {{"s", json::Json::array({sticker_part(1)})}};
  settings = settings_with(json::Json::object());
  for (int i = 0; i < 20; ++i) settings["sticker"]["ds"].push_back(placement("s"));
  EXPECT_EQ(check(settings, stickers), "");
  settings["sticker"]["ds"].push_back(placement("s"));
  EXPECT_EQ(check(settings, stickers), "INVALID_TIMETABLE_DIMENSIONS");
  for (int i = 0; i < 80; ++i) settings["sticker"]["ds"].push_back(placement("s"));
  EXPECT_EQ(check(settings, stickers), "INVALID_TIMETABLE: settings.sticker.ds");
}

TEST(TimetableChecks, InstalledFontIdsPassWithoutLookingFurther) {
  json::Json settings = settings_with(json::Json::object());
  settings["tieuDe"]["font"] = kSystemFont;
  EXPECT_EQ(check(settings), "");
  settings["tieuDe"]["font"] = "system:A" + std::string(63, 'a');
  EXPECT_EQ(check(settings), "INVALID_FONT");
}

TEST(TimetableChecks, StickerPlacementsAndMeshes) {
  struct Case {
    json::Json placement;
    json::Json mesh;  // the sticker "s"
    const char* failure;
  };
  json::Json good = json::Json::array({sticker_part(1)});
  json::Json long_code = placement(std::string(101, 'x'));
  json::Json no_scale = placement("s");
  no_scale["tyLe"] = 0;
  json::Json bad_colour = good;
  bad_colour[0]["color"] = "red";
  json::Json ten_numbers = good;
  ten_numbers[0]["triangles"].push_back(1);
  json::Json no_numbers = good;
  no_numbers[0]["triangles"] = json::Json::array();
  json::Json text_number = good;
  text_number[0]["triangles"][4] = "1";
  json::Json parts32 = json::Json::array(), parts33 = json::Json::array();
  for (int i = 0; i < 32; ++i) parts32.push_back(sticker_part(1));
  parts33 = parts32;
  parts33.push_back(sticker_part(1));
  const Case cases[] = {
      {placement("s"), good, ""},
      {placement("s", -400), good, ""},
      {placement("s", 400.5), good, "INVALID_STICKER_PLACEMENT"},
      {no_scale, good, "INVALID_STICKER_PLACEMENT"},
      {long_code, good, "INVALID_STICKER_PLACEMENT"},
      {placement("other"), good, "MISSING_STICKER"},
      {placement("s"), json::Json::array(), "MISSING_STICKER"},
      {placement("s"), parts32, ""},
      {placement("s"), parts33, "MISSING_STICKER"},
      {placement("s"), bad_colour, "INVALID_STICKER_MESH"},
      {placement("s"), ten_numbers, "INVALID_STICKER_MESH"},
      {placement("s"), no_numbers, "INVALID_STICKER_MESH"},
      {placement("s"), text_number, "INVALID_STICKER_MESH"},
      {placement("s"), json::Json::array({sticker_part(1, 1000)}), ""},
      {placement("s"), json::Json::array({sticker_part(1, -1000.5)}), "INVALID_STICKER_MESH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement.dump() + " " + c.failure);
    json::Json settings = settings_with(json::Json::object());
    settings["sticker"]["ds"].push_back(c.placement);
    // A sticker no placement uses is never looked at.
    json::Json stickers = {{"s", c.mesh}, {"unused", 5}};
    EXPECT_EQ(check(settings, stickers), c.failure);
  }
}

TEST(TimetableChecks, StickerTrianglesAreCountedOncePerSticker) {
  json::Json settings = settings_with(json::Json::object());
  settings["sticker"]["ds"] = {placement("a"), placement("b"), placement("a")};
  json::Json stickers = {{"a", json::Json::array({sticker_part(10'000)})},
                         {"b", json::Json::array({sticker_part(4'000), sticker_part(6'000)})}};
  EXPECT_EQ(check(settings, stickers), "");
  stickers["b"][1] = sticker_part(6'001);
  EXPECT_EQ(check(settings, stickers), "STICKER_TRIANGLE_LIMIT");
  // Placed three times, a sticker of 20,000 triangles still counts once.
  settings["sticker"]["ds"] = {placement("a"), placement("a"), placement("a")};
  stickers["a"] = json::Json::array({sticker_part(20'000)});
  EXPECT_EQ(check(settings, stickers), "");
}

}  // namespace
}  // namespace brelvo::timetable
