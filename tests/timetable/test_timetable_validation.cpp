/*
 * Checks the settings validator by changing the catalogue's default board and comparing the exact
 * error text, then checks the catalogue and the rules themselves. Each validation parses both
 * documents again and passes the catalogue's defaults along with the settings under test. The
 * structure test ties the two documents together by following every range rule to a number on the
 * default board.
 */
#include <gtest/gtest.h>

#include <set>

#include "timetable/timetable_catalog.h"
#include "timetable/timetable_validation.h"
#include "timetable_fixtures.h"

namespace brelvo::timetable {
namespace {

using testing::default_settings;
using testing::parse_json;
using testing::settings_with;

// Returns "" for a pass, so a table row can hold either outcome as one string. The word "settings"
// passed here is the root of every path in the errors. Both parsed documents are dereferenced
// unchecked, so they must parse; TimetableCatalog.Structure asserts that separately.
std::string validate(const json::Json& settings) {
  auto catalog = parse_timetable_defaults();
  auto rules = parse_timetable_rules();
  auto status = validate_timetable_settings(settings, (*catalog)["defaults"], "settings", *rules);
  return status ? "" : status.error();
}

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// A path must lead to an existing list element, since at_path indexes lists directly; a new object
// member such as buoi.1.extra may be added. The failure is compared whole, not searched for.
struct Case {
  const char* changes;  // JSON object of path → value
  const char* failure;  // "" for a pass
};

TEST(TimetableValidation, SettingsTable) {
  // Limits are inclusive: 400 passes for bang.vien and 400.5 does not. Since bang.day accepts 3.7,
  // its 10.5 fails for size, not for the fraction, whereas ngay.so needs a whole value and takes
  // 3.0 as one. List positions are reported as [] without the index, so a fault at mau.buoi.1
  // reads settings.mau.buoi[].
  const Case cases[] = {
      {"{}", ""},
      {R"({"bang.day": 10})", ""},
      {R"({"bang.day": 10.5})", "INVALID_TIMETABLE: settings.bang.day"},
      {R"({"bang.day": 3.7})", ""},
      {R"({"ngay.so": 3.5})", "INVALID_TIMETABLE: settings.ngay.so"},
      {R"({"ngay.so": 3})", ""},
      {R"({"ngay.so": 3.0})", ""},
      {R"({"phienBan": 0})", "INVALID_TIMETABLE: settings.phienBan"},
      {R"({"phienBan": 2})", ""},
      {R"({"phienBan": 1.5})", "INVALID_TIMETABLE: settings.phienBan"},
      {R"({"bang.vien": 400})", ""},
      {R"({"bang.vien": 400.5})", "INVALID_TIMETABLE: settings.bang.vien"},
      {R"({"bang.vien": -1})", "INVALID_TIMETABLE: settings.bang.vien"},
      {R"({"tieuDe.lechX": -200})", ""},
      {R"({"tieuDe.lechX": -200.5})", "INVALID_TIMETABLE: settings.tieuDe.lechX"},
      {R"({"khungTen.rong": 400})", ""},
      {R"({"khungTen.rong": 401})", "INVALID_TIMETABLE: settings.khungTen.rong"},
      {R"({"khungTen.rong": 105.5})", "INVALID_TIMETABLE: settings.khungTen.rong"},
      {R"({"ngam.lego.soNut": 1.5})", "INVALID_TIMETABLE: settings.ngam.lego.soNut"},
      {R"({"ngam.lego.soNut": 0})", ""},
      {R"({"ngam.lego.soNut": "2"})", "INVALID_TIMETABLE: settings.ngam.lego.soNut"},
      {R"({"ngam.lego.khit": -0.2})", ""},
      {R"({"ngam.lego.khit": -0.25})", "INVALID_TIMETABLE: settings.ngam.lego.khit"},
      {R"({"mau.nen": "#F4EFE6"})", ""},
      {R"({"mau.nen": "f4efe6"})", "INVALID_TIMETABLE: settings.mau.nen"},
      {R"({"mau.nen": "#f4efe"})", "INVALID_TIMETABLE: settings.mau.nen"},
      {R"({"mau.buoi.1": "#12345g"})", "INVALID_TIMETABLE: settings.mau.buoi[]"},
      {R"({"ngay.kieu": "tu-go"})", ""},
      {R"({"ngay.kieu": "TU-GO"})", "INVALID_TIMETABLE: settings.ngay.kieu"},
      {R"({"tieuDe.font": "any font text"})", ""},
      {R"({"tieuDe.chu": "a\tb"})", ""},
      {R"({"tieuDe.chu": "a\u0007b"})", "INVALID_TIMETABLE: settings.tieuDe.chu"},
      {R"({"tieuDe.bat": 1})", "INVALID_TIMETABLE: settings.tieuDe.bat"},
      {R"({"buoi.0": {"ma": "sang", "bat": true, "soTiet": 5}})",
       "MISSING_TIMETABLE_FIELD: settings.buoi[].ten"},
      {R"({"buoi.1.soTiet": "5"})", "INVALID_TIMETABLE: settings.buoi[].soTiet"},
      {R"({"buoi.1.extra": 1})", "UNKNOWN_TIMETABLE_FIELD: settings.buoi[].extra"},
      {R"({"sticker.ds": [1, "x", null, {"ma": 2}]})", ""},
      {R"({"o": []})", "INVALID_TIMETABLE: settings.o"},
      {R"({"ngay.tuGo": "Hai"})", "INVALID_TIMETABLE: settings.ngay.tuGo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    // Every row starts from a fresh default board, so changes do not add up from row to row.
    EXPECT_EQ(validate(settings_with(parse_json(c.changes))), c.failure);
  }
}

TEST(TimetableValidation, MembersUnknownBeforeMissing) {
  EXPECT_EQ(validate(json::Json::object()), "MISSING_TIMETABLE_FIELD: settings.bang");
  json::Json settings = default_settings();
  settings.erase("bang");
  // The board now has both faults, a missing bang and an unknown abc, and the unknown member must
  // be the one reported.
  settings["abc"] = 1;
  EXPECT_EQ(validate(settings), "UNKNOWN_TIMETABLE_FIELD: settings.abc");
  EXPECT_EQ(validate(json::Json::array()), "INVALID_TIMETABLE: settings");
}

TEST(TimetableValidation, TextLengthCountsCharactersAndListsStopAtHundred) {
  json::Json settings = default_settings();
  // This letter takes three bytes in UTF-8, so the text is 1200 bytes long and passes only if the
  // limit of 400 counts characters.
  settings["tieuDe"]["chu"] = repeat("Ố", 400);
  EXPECT_EQ(validate(settings), "");
  settings["tieuDe"]["chu"] = repeat("a", 401);
  EXPECT_EQ(validate(settings), "INVALID_TIMETABLE: settings.tieuDe.chu");

  // Start again from the defaults, or the overlong title would still be in the board.
  settings = default_settings();
  settings["buoi"] = json::Json::array();
  const json::Json part = default_settings()["buoi"][0];
  for (int i = 0; i < 101; ++i) settings["buoi"].push_back(part);
  EXPECT_EQ(validate(settings), "INVALID_TIMETABLE: settings.buoi");
  // Dropping one of the 101 parts leaves exactly 100, the largest list that passes.
  settings["buoi"].erase(settings["buoi"].begin());
  EXPECT_EQ(validate(settings), "");  // the count of day parts is the request check's
}

// A rule key is the error path without its leading "settings." and without "[]". The prefix is
// dropped even when repeated, but a bare "settings" stays. Brackets go in one pass: removing the
// inner pair of a[[]]b leaves a[]b, which is not scanned again.
TEST(TimetableValidation, RuleKeys) {
  EXPECT_EQ(timetable_rule_key("settings.ngam.lego.khit"), "ngam.lego.khit");
  EXPECT_EQ(timetable_rule_key("settings.buoi[].soTiet"), "buoi.soTiet");
  EXPECT_EQ(timetable_rule_key("settings.settings.mau.buoi[]"), "mau.buoi");
  EXPECT_EQ(timetable_rule_key("settings"), "settings");
  EXPECT_EQ(timetable_rule_key("a[[]]b"), "a[]b");
}

TEST(TimetableValidation, ColoursAndFontLookups) {
  EXPECT_TRUE(is_hex_colour("#aB09fF"));
  EXPECT_FALSE(is_hex_colour("#aB09f"));
  EXPECT_FALSE(is_hex_colour("aB09fF0"));
  EXPECT_FALSE(is_hex_colour("#aB09fG"));
  // Copied by value because the parsed catalogue is a temporary; a reference into it would dangle
  // after this line.
  const json::Json fonts = (*parse_timetable_defaults())["fonts"];
  EXPECT_EQ((*find_timetable_font(fonts, "chewy"))["tep"], "Chewy.ttf");
  EXPECT_FALSE(find_timetable_font(fonts, "Chewy").has_value());
  EXPECT_TRUE(timetable_font_listed(fonts, "baloo2"));
  EXPECT_FALSE(timetable_font_listed(fonts, "Baloo2"));
  EXPECT_FALSE(timetable_font_listed(fonts, 7));
}

TEST(TimetableCatalog, Structure) {
  auto catalog = parse_timetable_defaults();
  auto rules = parse_timetable_rules();
  ASSERT_TRUE(catalog.has_value());
  ASSERT_TRUE(rules.has_value());
  const json::Json& fonts = (*catalog)["fonts"];
  ASSERT_EQ(fonts.size(), 41u);
  std::set<std::string> codes;
  for (const auto& font : fonts) {
    for (const char* name : {"ma", "ten", "tep", "nhom"})
      EXPECT_TRUE(font[name].is_string()) << font;
    // insert reports false in second for a code already seen, so this also proves that font codes
    // are unique.
    EXPECT_TRUE(codes.insert(font["ma"].get<std::string>()).second) << font;
  }
  EXPECT_EQ(fonts[0]["ma"], "baloo2");
  EXPECT_EQ(fonts[0]["tep"], "Baloo2.ttf");

  const json::Json& defaults = (*catalog)["defaults"];
  EXPECT_EQ(defaults.size(), 15u);
  // The number kind is pinned as well as the value's presence, because the request's canonical
  // text keeps 4 and 4.0 apart.
  EXPECT_TRUE(defaults["bang"]["day"].is_number_integer());
  EXPECT_TRUE(defaults["bang"]["leTren"].is_number_float());
  EXPECT_EQ(defaults["buoi"].size(), 3u);
  EXPECT_EQ(defaults["monHoc"]["ds"].size(), 10u);

  const json::Json& ranges = (*rules)["ranges"];
  EXPECT_EQ(ranges.size(), 60u);
  for (auto it = ranges.begin(); it != ranges.end(); ++it) {
    SCOPED_TRACE(it.key());
    EXPECT_LE((*it)["min"].get<double>(), (*it)["max"].get<double>());
    EXPECT_TRUE((*it)["step"].is_number());
    // Every rule names a number setting of the default board.
    json::Json node = defaults;
    std::string key = it.key();
    // Walks the dotted key one part at a time. For "buoi.soTiet" the first part ends at 4 and the
    // next starts at 5; the last ends at the key's length, 11, so start becomes 12 and the loop
    // stops. Without the min, find's npos plus one would wrap to 0 and the walk would never end.
    for (std::size_t start = 0; start <= key.size();) {
      std::size_t dot = std::min(key.find('.', start), key.size());
      // Rule keys carry no list index, so the first element stands for the whole list. node is a
      // copy, so a name that is missing adds a null to the copy only and the number check below
      // fails.
      node = node.is_array() ? node[0] : node;
      node = node[key.substr(start, dot - start)];
      start = dot + 1;
    }
    EXPECT_TRUE(node.is_number());
  }
  std::set<std::string> whole;
  for (auto it = ranges.begin(); it != ranges.end(); ++it) {
    if ((*it)["step"] == 1.0) whole.insert(it.key());
  }
  // A step of 1 marks the settings that must be whole; the table above has khungTen.rong refusing
  // 105.5 and ngay.so refusing 3.5.
  EXPECT_EQ(whole, (std::set<std::string>{"bang.boGoc", "dau.cao", "khungTen.rong", "ngay.so"}));

  const json::Json& enums = (*rules)["enums"];
  EXPECT_EQ(enums.size(), 13u);
  int empty = 0;
  for (auto it = enums.begin(); it != enums.end(); ++it) empty += it->empty() ? 1 : 0;
  EXPECT_EQ(empty, 5);
  // JSON arrays compare by position, so the order of the choices is pinned too.
  EXPECT_EQ(enums["ngan.kieu"], parse_json(R"(["mang", "song", "hai-mau", "lien"])"));
  EXPECT_EQ(enums["ngay.kieu"], parse_json(R"(["en", "vi", "tu-go"])"));
}

}  // namespace
}  // namespace brelvo::timetable
