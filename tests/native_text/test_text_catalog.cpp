// The text-product catalogue: its structure (counts, orders, presets,
// ranges, fields, fonts) and the font resolution of a text build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "native_text/text_catalog.h"

namespace brelvo::text_catalog {
namespace {

using json::Json;

// The parsed catalogue with its members in document order.
nlohmann::ordered_json ordered_catalog() {
  // The ordered type matters: a plain nlohmann::json object sorts its keys, which would make the
  // member-order checks below compare alphabetical order, not the file's.
  return nlohmann::ordered_json::parse(catalog_text());
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(TextCatalog, EmbeddedTextIsTheRepositoryFile) {
  // Binary mode keeps the bytes as stored. Text mode on some platforms would turn CRLF into LF,
  // and both comparisons below depend on the exact line endings.
  std::ifstream in(std::string(BRELVO_SOURCE_DIR) + "/src/native_text/text_catalog.json",
                   std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(catalog_text(), file);
  // Stops the test before the subtraction below: size() is unsigned, so a one-byte file would wrap
  // to a huge offset and substr would throw.
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  EXPECT_TRUE(parse_catalog(catalog_text()).has_value());
}

TEST(TextCatalog, TopLevelDefaultsAndPresets) {
  auto doc = ordered_catalog();
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"defaults", "presets", "ranges", "products",
                                                    "fields", "fonts"}));
  const auto& defaults = doc["defaults"];
  auto order = keys_of(defaults);
  // An ASSERT, since front(), back() and order[2] need a filled vector. The same order is the
  // reference for each preset further down.
  ASSERT_EQ(order.size(), 133u);
  EXPECT_EQ(order.front(), "chu");
  EXPECT_EQ(order[2], "font");
  EXPECT_EQ(order.back(), "fontData");
  EXPECT_EQ(defaults["giangDong"], 1.35);
  EXPECT_TRUE(defaults["ttX"].is_null());
  EXPECT_TRUE(defaults["viTriCau"].is_array());
  EXPECT_EQ(defaults["mauDe"], "#1f4fd8");

  EXPECT_EQ(keys_of(doc["presets"]), (std::vector<std::string>{"moc-khoa", "de-ban", "logo-cong"}));
  // For each preset, the exact set of keys whose value departs from defaults. The empty set for
  // moc-khoa, together with the product check in the loop, means that defaults must itself carry
  // product "moc-khoa".
  const std::map<std::string, std::set<std::string>> differences = {
      {"moc-khoa", {}},
      {"de-ban", {"chu", "mau", "caoChu", "dayDe", "dayChu", "coVong", "kieuChan", "product"}},
      {"logo-cong", {"chu", "mau", "caoChu", "giangDong", "coVong", "product"}},
  };
  for (const auto& [code, preset] : doc["presets"].items()) {
    // A preset is a full copy of the parameters in the same order, not a partial overlay. The
    // lookup defaults[key] below relies on this, because defaults is const and a const lookup
    // cannot add a missing key.
    EXPECT_EQ(keys_of(preset), order) << code;
    EXPECT_EQ(preset["font"], "BeVietnamProBold") << code;
    EXPECT_EQ(preset["product"], code);
    std::set<std::string> differing;
    for (const auto& [key, value] : preset.items()) {
      if (value != defaults[key]) differing.insert(key);
    }
    // Fails in both directions: when a preset changes a further key, and when a listed key falls
    // back to its default value. at() throws for a preset code that has no row in the table.
    EXPECT_EQ(differing, differences.at(code)) << code;
  }
  EXPECT_EQ(doc["presets"]["logo-cong"]["chu"], "LOGO\nCỦA BẠN");
  EXPECT_EQ(doc["presets"]["de-ban"]["kieuChan"], "thanh");
}

TEST(TextCatalog, RangesAndProducts) {
  auto doc = ordered_catalog();
  const auto& ranges = doc["ranges"];
  auto order = keys_of(ranges);
  ASSERT_EQ(order.size(), 70u);
  EXPECT_EQ(order.front(), "caoChu");
  EXPECT_EQ(order.back(), "dayDeLogo");
  std::set<std::string> without_slider;
  for (const auto& [key, range] : ranges.items()) {
    EXPECT_TRUE(doc["defaults"].contains(key)) << key;
    EXPECT_LE(range["min"].get<double>(), range["max"].get<double>()) << key;
    EXPECT_GT(range["buoc"].get<double>(), 0) << key;
    // The keo part is optional. Where present it must lie inside the outer bounds: with min 0 and
    // max 10, a keo of 2 to 8 passes and 2 to 12 fails. Ranges without it are collected and
    // compared as an exact set.
    if (!range.contains("keo")) {
      without_slider.insert(key);
      continue;
    }
    EXPECT_GE(range["keo"]["min"].get<double>(), range["min"].get<double>()) << key;
    EXPECT_LE(range["keo"]["max"].get<double>(), range["max"].get<double>()) << key;
  }
  EXPECT_EQ(without_slider,
            (std::set<std::string>{"nghieng", "luanPhien", "vatCanh", "gocBong", "xoayTrangTri"}));
  // Every number parameter has bounds, except the bridge count.
  for (const auto& [key, value] : doc["defaults"].items()) {
    // Works both ways: a numeric default such as giangDong (1.35) must have a range, while soCau
    // must not have one. A new numeric parameter therefore needs a range entry too.
    if (value.is_number()) {
      EXPECT_EQ(ranges.contains(key), key != "soCau") << key;
    }
  }

  // Vectors, not sets, so the order of the products is checked as well. Code and file prefix are
  // separate values: de-ban goes with the prefix chu-de-ban.
  std::vector<std::string> codes, prefixes;
  for (const auto& product : doc["products"]) {
    EXPECT_EQ(keys_of(product),
              (std::vector<std::string>{"ma", "ten", "bieuTuong", "tieuDe", "tienToTep"}));
    codes.push_back(product["ma"]);
    prefixes.push_back(product["tienToTep"]);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"moc-khoa", "de-ban", "logo-cong"}));
  EXPECT_EQ(prefixes, (std::vector<std::string>{"moc-khoa", "chu-de-ban", "logo-cong"}));
}

TEST(TextCatalog, FieldsAndOptionLists) {
  auto doc = ordered_catalog();
  const auto& fields = doc["fields"];
  ASSERT_EQ(fields.size(), 136u);
  std::size_t parameter_fields = 0;
  for (const auto& [key, field] : fields.items()) {
    EXPECT_EQ(keys_of(field), (std::vector<std::string>{"label", "options"})) << key;
    EXPECT_FALSE(field["label"].get<std::string>().empty()) << key;
    if (doc["defaults"].contains(key)) ++parameter_fields;
  }
  // Of the 133 defaults, 125 have a field, which leaves eight without one, as many as the list
  // below names. The other 11 of the 136 fields belong to no default.
  EXPECT_EQ(parameter_fields, 125u);
  for (const char* key : {"mau", "googleHo", "googleTep", "hinhRieng", "tenHinhRieng", "product",
                          "svgData", "fontData"}) {
    EXPECT_FALSE(fields.contains(key)) << key;
  }
  // Values are compared in list order and as strings. For soCau this matters, since "2-lap" stands
  // beside "1" and "2".
  const std::map<std::string, std::vector<std::string>> option_values = {
      {"nguonFont", {"kem-san", "google"}},
      {"canhPhu", {"trai", "giua", "phai"}},
      {"soCau", {"1", "2", "2-lap"}},
      {"kieuChan", {"thanh", "be-bac", "thang", "vom", "hai-chan", "ong", "khong"}},
      {"viTriVong2", {"phai", "trai", "tren", "duoi", "tren-trai", "tu-do"}},
      {"canhQR", {"giua", "dau", "cuoi"}},
      {"loat-dinh-dang", {"3mf", "stl", "stl-tach"}},
  };
  std::size_t with_options = 0;
  for (const auto& [key, field] : fields.items()) {
    if (!field["options"].empty()) ++with_options;
  }
  // Only seven lists are spelled out above, so this total also catches a list that is emptied or
  // added in another field.
  EXPECT_EQ(with_options, 21u);
  for (const auto& [key, values] : option_values) {
    std::vector<std::string> got;
    for (const auto& option : fields[key]["options"]) got.push_back(option["value"]);
    EXPECT_EQ(got, values) << key;
  }
  EXPECT_EQ(fields["kieuDe"]["options"].size(), 14u);
  EXPECT_EQ(fields["trangTri"]["options"].size(), 21u);
  EXPECT_EQ(fields["trangTri"]["options"].back()["label"], "SVG đã tải");
  // The font fields carry no options of their own; resolve_text_fonts looks names up in the
  // top-level fonts array.
  EXPECT_TRUE(fields["font"]["options"].empty());
  EXPECT_TRUE(fields["fontPhu"]["options"].empty());
  EXPECT_EQ(fields["chiFontViet"]["label"], "Chỉ phông có dấu");
}

TEST(TextCatalog, FontsCarryTheirNameTwice) {
  auto doc = ordered_catalog();
  const auto& fonts = doc["fonts"];
  ASSERT_EQ(fonts.size(), 139u);
  EXPECT_EQ(fonts.front()["value"], "AbrilFatface");
  EXPECT_EQ(fonts.back()["value"], "ZenAntique");
  std::set<std::string> names;
  for (const auto& font : fonts) {
    EXPECT_EQ(keys_of(font), (std::vector<std::string>{"value", "label"}));
    EXPECT_EQ(font["value"], font["label"]);
    names.insert(font["value"]);
  }
  // The set drops repeats, so a size equal to the array's proves that no font value occurs twice.
  EXPECT_EQ(names.size(), 139u);
  EXPECT_TRUE(names.count(std::string(kDefaultFont)));
}

// An installed font's id: the prefix and 64 characters. The table below shows that lower-case 'a'
// is accepted and upper-case 'A' refused.
const std::string kSystemId = "system:" + std::string(64, 'a');

// Each row gives build parameters and either the sorted, duplicate-free font files or the error
// text. A missing or non-text font falls back to the default, but an empty one yields no file.
// Non-empty fontData replaces only the main font, so "Nope" goes unchecked there while fontPhu is
// still resolved.
TEST(TextFontResolution, Table) {
  auto catalog = parse_catalog(catalog_text()).value();
  struct Case {
    const char* name;
    Json parameters;
    Expected<std::vector<std::string>> expected;
  };
  using Names = std::vector<std::string>;
  auto fails = [](std::string_view text) { return unexpected(std::string(text)); };
  const std::vector<Case> cases = {
      {"no font", Json::object(), Names{"BeVietnamProBold.ttf"}},
      {"numeric font", {{"font", 5}}, Names{"BeVietnamProBold.ttf"}},
      {"catalogue font", {{"font", "Inter"}}, Names{"Inter.ttf"}},
      {"same font twice", {{"font", "Inter"}, {"fontPhu", "Inter"}}, Names{"Inter.ttf"}},
      {"two fonts by byte order",
       {{"font", "Rye"}, {"fontPhu", "Anton"}},
       Names{"Anton.ttf", "Rye.ttf"}},
      {"wrong case", {{"font", "inter"}}, fails(kInvalidFont)},
      {"with suffix", {{"font", "Inter.ttf"}}, fails(kInvalidFont)},
      {"installed font", {{"font", kSystemId}}, Names{kSystemId}},
      {"upper-case installed font",
       {{"font", "system:" + std::string(64, 'A')}},
       fails(kInvalidFont)},
      {"own font skips font", {{"font", "Nope"}, {"fontData", "AAEAAA=="}}, Names{}},
      {"own font keeps the secondary",
       {{"fontData", "AAEAAA=="}, {"fontPhu", "Rye"}},
       Names{"Rye.ttf"}},
      {"empty own font", {{"font", "Nope"}, {"fontData", ""}}, fails(kInvalidFont)},
      {"empty font", {{"font", ""}}, Names{}},
      {"empty secondary", {{"font", "Rye"}, {"fontPhu", ""}}, Names{"Rye.ttf"}},
      {"null secondary", {{"font", "Rye"}, {"fontPhu", nullptr}}, Names{"Rye.ttf"}},
      {"bad secondary", {{"fontPhu", "rye"}}, fails(kInvalidFont)},
  };
  for (const auto& c : cases) {
    auto got = resolve_text_fonts(c.parameters, catalog);
    // Must stop on a mismatch: the branches below read the value or the error of both sides, which
    // is valid only when both hold the same kind.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got.value(), c.expected.value()) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
    }
  }
}

TEST(TextFontResolution, CatalogueFaults) {
  EXPECT_EQ(parse_catalog("{not json").error(), kInvalidCatalog);
  Json no_fonts = {{"defaults", Json::object()}};
  // Even with no parameters the default font has to be looked up, so a catalogue without a fonts
  // list is an error here.
  EXPECT_EQ(resolve_text_fonts(Json::object(), no_fonts).error(), kInvalidCatalog);
  // An installed font needs no font list.
  EXPECT_EQ(resolve_text_fonts({{"font", kSystemId}}, no_fonts).value(),
            std::vector<std::string>{kSystemId});
  // The number 5 and the entry with a numeric value are passed over without an error, so Inter is
  // found at index 3. The pointer comparison shows that the result refers to the caller's array
  // and is not a copy.
  Json odd = {{"fonts", {5, {{"value", 3}}, {{"value", "Solo.otf"}}, {{"value", "Inter"}}}}};
  EXPECT_EQ(find_catalog_font(odd["fonts"], "Inter"), &odd["fonts"][3]);
  // A value that already has a suffix is used as it stands, whereas Inter in the table above
  // becomes Inter.ttf.
  EXPECT_EQ(resolve_text_fonts({{"font", "Solo.otf"}}, odd).value(),
            std::vector<std::string>{"Solo.otf"});
}

}  // namespace
}  // namespace brelvo::text_catalog
