#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/result_records.h"
#include "records_support.h"

namespace brelvo {
namespace {

using testing::expect_outcomes;
using testing::FailureCase;
using testing::read_ok;
using testing::written;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(PartRecord, ReadingFailures) {
  const FailureCase cases[] = {
      {R"({"name":"a","color":"#ffffff","triangles":[]})", "ok"},
      {R"({"name":"a","color":"#ffffff","triangles":[],"role":null})", "ok"},
      {R"({"color":"#ffffff","triangles":[]})", "missing field `name`"},
      {R"({"triangles":[]})", "missing field `name`"},
      {R"({"name":"a","triangles":[]})", "missing field `color`"},
      {R"({"name":"a","color":"#ffffff"})", "missing field `triangles`"},
      {R"({"name":"a","color":"#ffffff","triangles":[1,null]})",
       "invalid type: null, expected f32"},
      {R"({"name":"a","color":"#ffffff","triangles":null})",
       "invalid type: null, expected a sequence"},
      {R"({"name":"a","color":"#ffffff","triangles":[],"role":3})",
       "invalid type: integer `3`, expected a string"},
      {R"(["a","#ffffff",[]])", "invalid type: sequence, expected struct Part"},
      {R"("a")", "invalid type: string \"a\", expected struct Part"},
  };
  expect_outcomes(part_spec(), cases);
}

TEST(PartRecord, KeepsExtraMembersSortedAndTrianglesAs32Bit) {
  auto part = read_ok(part_spec(), R"({"name":"body","layerIndex":2,"color":"#102030",)"
                                   R"("art":true,"triangles":[1,2.5,1e39,-1e39,0.1]})");
  EXPECT_FALSE(part.role.has_value());
  ASSERT_EQ(part.extras.size(), 2u);
  EXPECT_EQ(part.extras.begin()->first, "art");
  EXPECT_EQ(std::next(part.extras.begin())->first, "layerIndex");
  ASSERT_EQ(part.triangles.size(), 5u);
  EXPECT_EQ(part.triangles[0], 1.0f);
  EXPECT_EQ(part.triangles[1], 2.5f);
  EXPECT_EQ(part.triangles[2], kInfinity);
  EXPECT_EQ(part.triangles[3], -kInfinity);
  EXPECT_EQ(part.triangles[4], 0.1f);

  auto with_null_role =
      read_ok(part_spec(), R"({"name":"a","color":"#ffffff","triangles":[],"role":null})");
  EXPECT_FALSE(with_null_role.role.has_value());
  EXPECT_TRUE(with_null_role.extras.empty());
}

TEST(PartRecord, WritesDeclaredMembersThenSortedExtras) {
  const char* text = R"({"z1":1.5,"triangles":[0.1,8,-0.5],"slot":{"b":1,"a":[2]},"name":"body",)"
                     R"("color":"#102030","editKey":"k","role":"base"})";
  auto part = read_ok(part_spec(), text);
  const std::string expected =
      R"({"name":"body","color":"#102030","triangles":[0.1,8.0,-0.5],"role":"base",)"
      R"("editKey":"k","slot":{"a":[2],"b":1},"z1":1.5})";
  EXPECT_EQ(written(part), expected);
  EXPECT_EQ(written(read_ok(part_spec(), expected)), expected);

  part.role.reset();
  part.triangles = {kInfinity, std::nanf(""), 16777216.0f, 1e-7f};
  part.extras.clear();
  EXPECT_EQ(written(part),
            R"({"name":"body","color":"#102030","triangles":[null,null,16777216.0,1e-7],)"
            R"("role":null})");
}

TEST(OutputRecord, ReadingFailures) {
  const FailureCase cases[] = {
      {R"({"parts":[],"measurements":[1,2,3],"warnings":[]})", "ok"},
      {R"({"parts":[],"measurements":{"rong":1,"cao":2,"day":3},"warnings":[],"debug":1})", "ok"},
      {R"({"measurements":[1,2,3],"warnings":[]})", "missing field `parts`"},
      {R"({"parts":[],"warnings":[]})", "missing field `measurements`"},
      {R"({"parts":[],"measurements":[1,2,3]})", "missing field `warnings`"},
      {R"({"parts":["x"],"measurements":[1,2,3],"warnings":[]})",
       "invalid type: string \"x\", expected struct Part"},
      {R"({"parts":[[]],"measurements":[1,2,3],"warnings":[]})",
       "invalid type: sequence, expected struct Part"},
      {R"({"parts":{},"measurements":[1,2,3],"warnings":[]})",
       "invalid type: map, expected a sequence"},
      {R"({"parts":[],"measurements":[1,2,3],"warnings":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"parts":[],"measurements":"big","warnings":[]})",
       "invalid type: string \"big\", expected struct Measurements"},
      {R"([[],[1,2,3],["w"]])", "ok"},
      {R"([[],[1,2,3]])", "invalid length 2, expected struct Output with 3 elements"},
      {R"([[],[1,2,3],[],4])", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Output"},
  };
  expect_outcomes(output_spec(), cases);
}

TEST(OutputRecord, OneBadPartKeepsNothing) {
  auto read = output_spec().read(
      testing::parsed(R"({"parts":[{"name":"a","color":"#000000","triangles":[]},{"name":"b"}],)"
                      R"("measurements":[1,2,3],"warnings":[]})"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "missing field `color`");
}

TEST(MeasurementsRecord, ReadingFailures) {
  const FailureCase cases[] = {
      {"[40,30,3]", "ok"},
      {R"({"rong":40,"cao":30,"day":3,"unit":"mm"})", "ok"},
      {R"({"rong":40,"day":3})", "missing field `cao`"},
      {R"({"cao":30})", "missing field `rong`"},
      {R"({"rong":"40","cao":30,"day":3})", "invalid type: string \"40\", expected f64"},
      {"[40,30]", "invalid length 2, expected struct Measurements with 3 elements"},
      {"[40,30,3,1]", "invalid length 4, expected fewer elements in array"},
      {"40", "invalid type: integer `40`, expected struct Measurements"},
  };
  expect_outcomes(measurements_spec(), cases);
  auto m = read_ok(measurements_spec(), "[40,30,3]");
  EXPECT_EQ(m.rong, 40.0);
  EXPECT_EQ(m.cao, 30.0);
  EXPECT_EQ(m.day, 3.0);
  EXPECT_EQ(written(m), R"({"rong":40.0,"cao":30.0,"day":3.0})");
  m.day = std::numeric_limits<double>::infinity();
  EXPECT_EQ(written(m), R"({"rong":40.0,"cao":30.0,"day":null})");
}

TEST(PreviewRecord, ReadingFailures) {
  const FailureCase cases[] = {
      {R"({"width":2,"height":1,"rgba":"QQ==","name":"x"})", "ok"},
      {R"([2,1,"QQ=="])", "ok"},
      {R"({"width":64.0,"height":1,"rgba":""})",
       "invalid type: floating point `64.0`, expected usize"},
      {R"({"width":2,"height":-1,"rgba":""})", "invalid value: integer `-1`, expected usize"},
      {R"({"width":2,"rgba":""})", "missing field `height`"},
      {"[2,1]", "invalid length 2, expected struct Preview with 3 elements"},
      {"7", "invalid type: integer `7`, expected struct Preview"},
  };
  expect_outcomes(preview_spec(), cases);
}

#define PREVIEW R"("preview":{"width":1,"height":1,"rgba":"AAAAAA=="})"
#define OUTPUT_MEMBERS R"("parts":[],"measurements":[1,2,3],"warnings":[])"

TEST(MakerHostResultRecord, ReadingFailures) {
  const FailureCase cases[] = {
      {R"({"palette":[],)" PREVIEW "," OUTPUT_MEMBERS "}", "ok"},
      {R"({"palette":null,)" PREVIEW "," OUTPUT_MEMBERS "}", "ok"},
      {R"({"palette":[],)" PREVIEW "," OUTPUT_MEMBERS R"(,"debug":{"x":1},"check":null})", "ok"},
      {R"({"palette":[],"preview":[1,1,"AAAAAA=="],)" OUTPUT_MEMBERS "}", "ok"},
      {"{" PREVIEW "," OUTPUT_MEMBERS "}", "missing field `palette`"},
      {R"({"palette":[],)" OUTPUT_MEMBERS "}", "missing field `preview`"},
      {R"({"palette":[],)" PREVIEW R"(,"parts":[],"measurements":[1,2,3]})",
       "missing field `warnings`"},
      {R"({"palette":[],)" PREVIEW R"(,"measurements":[1,2,3],"warnings":[]})",
       "missing field `parts`"},
      {R"({"palette":[],"preview":{"width":1.0,"height":1,"rgba":""},)" OUTPUT_MEMBERS "}",
       "invalid type: floating point `1.0`, expected usize"},
      // the result's own members are checked before the output's
      {R"({"parts":5,)" PREVIEW R"(,"measurements":[1,2,3],"warnings":[]})",
       "missing field `palette`"},
      {R"({"palette":[],)" PREVIEW R"(,"parts":[{"name":"a"}],"measurements":[1,2,3],)"
       R"("warnings":[]})",
       "missing field `color`"},
      {R"([[],{"width":1,"height":1,"rgba":""},[],[1,2,3],[]])",
       "invalid type: sequence, expected struct Output"},
  };
  expect_outcomes(maker_host_result_spec(), cases);
}

TEST(MakerHostResultRecord, ReadsTheOutputFromTheSameObject) {
  auto read = read_maker_host_result(testing::parsed(
      R"({"palette":[{"hex":"#ffffff"}],"check":null,"assembly":{"ok":true},"debug":1,)" PREVIEW
      R"(,"parts":[{"name":"a","color":"#ffffff","triangles":[0,0,0],"slot":3}],)"
      R"("measurements":{"rong":1,"cao":2,"day":0.5},"warnings":["thin"]})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->check.has_value());
  ASSERT_TRUE(read->assembly.has_value());
  ASSERT_EQ(read->output.parts.size(), 1u);
  EXPECT_EQ(json::dump(read->output.parts[0].extras.at("slot")), "3");
  EXPECT_EQ(read->output.measurements.day, 0.5);
  EXPECT_EQ(read->output.warnings, std::vector<std::string>{"thin"});
  EXPECT_EQ(written(*read),
            R"({"palette":[{"hex":"#ffffff"}],"preview":{"width":1,"height":1,"rgba":"AAAAAA=="},)"
            R"("assembly":{"ok":true},"check":null,)"
            R"("parts":[{"name":"a","color":"#ffffff","triangles":[0.0,0.0,0.0],"role":null,)"
            R"("slot":3}],"measurements":{"rong":1.0,"cao":2.0,"day":0.5},"warnings":["thin"]})");
}

TEST(OutputRecord, EmptyOutputWrites) {
  EXPECT_EQ(written(Output{}),
            R"({"parts":[],"measurements":{"rong":0.0,"cao":0.0,"day":0.0},"warnings":[]})");
}

std::string table_outcome(std::string_view text) {
  auto read = read_font_pack_table(text);
  return read ? std::string("ok") : read.error();
}

TEST(FontPackEntryRecord, TableReading) {
  EXPECT_EQ(
      table_outcome(" [{\"name\":\"a.ttf\",\"offset\":0,\"length\":10},[\"b.otf\",10,5]]\r\n\t"),
      "ok");
  EXPECT_EQ(table_outcome("[]"), "ok");
  auto entries = read_font_pack_table(R"([{"length":10,"offset":4,"name":"a.ttf"}])");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "a.ttf");
  EXPECT_EQ((*entries)[0].offset, 4u);
  EXPECT_EQ((*entries)[0].length, 10u);
  EXPECT_EQ(written((*entries)[0]), R"({"name":"a.ttf","offset":4,"length":10})");

  struct Case {
    const char* text;
    const char* starts_with;
  } failures[] = {
      {R"([{"name":"a","offset":0,"length":1}],)", ""},
      {R"([{"name":"a","offset":-1,"length":1}])",
       "invalid value: integer `-1`, expected usize at line 1"},
      {R"([{"name":"a","offset":1.5,"length":1}])",
       "invalid type: floating point `1.5`, expected usize at line 1"},
      {R"([{"name":"a","offset":0,"length":1,"kind":"ttf"}])",
       "unknown field `kind`, expected one of `name`, `offset`, `length` at line 1"},
      {R"([{"name":"a","name":"b","offset":0,"length":1}])", "duplicate field `name`"},
      {R"([{"offset":0}])", "missing field `name` at line 1"},
      {R"([["a",0,1,2]])", "invalid length 4, expected fewer elements in array at line 1"},
      {R"(["a"])", "invalid type: string \"a\", expected struct Entry at line 1"},
      {R"({"name":"a","offset":0,"length":1})", "invalid type: map, expected a sequence at line 1"},
  };
  for (const auto& f : failures) {
    auto outcome = table_outcome(f.text);
    EXPECT_NE(outcome, "ok") << f.text;
    EXPECT_EQ(outcome.rfind(f.starts_with, 0), 0u) << f.text << " -> " << outcome;
  }
  EXPECT_EQ(table_outcome("[\n[\"a\",0]\n]"),
            "invalid length 2, expected struct Entry with 3 elements at line 3 column 1");
}

}  // namespace
}  // namespace brelvo
