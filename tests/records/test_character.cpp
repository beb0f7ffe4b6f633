/*
 * Checks how JSON text is read into shapes, character requests, parameters, points, regions,
 * glyphs and whole inputs, and how those are written back. Tables of text and outcome go to
 * expect_outcomes, which reads each text with the record's spec and compares "ok" or the exact
 * failure text, so the wording of failures is pinned too. Values are then checked on records from
 * read_ok, and written text is compared character for character, often after a second reading. The
 * default shape is stated twice, as fields and as text, so a changed default must be changed in
 * both places. The tests share no mutable state and need no order.
 */
#include <gtest/gtest.h>

#include "records/character_records.h"
#include "records_support.h"

namespace brelvo {
namespace {

using testing::expect_outcomes;
using testing::FailureCase;
using testing::parsed;
using testing::read_ok;
using testing::written;

// Uses EXPECT rather than ASSERT, so one run reports each member that differs. The comparison is
// exact, without a tolerance, because a default such as 0.6 should be the very double the literal
// gives.
void expect_default_hole(const Hole& h) {
  EXPECT_EQ(h.d, 4.0);
  EXPECT_EQ(h.hinh, "tron");
  EXPECT_EQ(h.goc, 0.0);
  EXPECT_EQ(h.lech, 0.0);
  EXPECT_EQ(h.lechZ, 0.0);
  EXPECT_EQ(h.slot, 0.0);
  EXPECT_EQ(h.huongSlot, "ngang");
  EXPECT_EQ(h.vat, 0.6);
}

// Ends with the nested hole, so one call covers both records. A test that changes one member of
// the shape or of `lo` has to check members singly instead.
void expect_default_shape(const Shape& s) {
  EXPECT_EQ(s.dang, "om");
  EXPECT_EQ(s.le, 1.6);
  EXPECT_EQ(s.han, 0.8);
  EXPECT_EQ(s.R, 0.0);
  EXPECT_EQ(s.boGoc, 2.0);
  EXPECT_EQ(s.day, 8.0);
  EXPECT_EQ(s.cao, 0.8);
  EXPECT_FALSE(s.upMat);
  expect_default_hole(s.lo);
}

// Members stand in declared order, not sorted, and whole doubles keep their ".0". The request test
// appends this text as the value of `charm`, so it must stay one complete object with no space
// around it.
constexpr const char* kDefaultShapeJson =
    R"({"dang":"om","le":1.6,"han":0.8,"R":0.0,"boGoc":2.0,"day":8.0,"cao":0.8,"upMat":false,)"
    R"("lo":{"d":4.0,"hinh":"tron","goc":0.0,"lech":0.0,"lechZ":0.0,"slot":0.0,)"
    R"("huongSlot":"ngang","vat":0.6}})";

// A shape can be read from nothing at all: an empty object, an empty array and an object with an
// empty `lo` give the same record as default_shape().
TEST(ShapeRecord, DefaultsInBothForms) {
  expect_default_shape(default_shape());
  expect_default_hole(default_hole());
  for (const char* text : {"{}", "[]", R"({"lo":{}})", R"([null])"}) {
    auto read = shape_spec().read(parsed(text));
    // The text is wrapped in std::string because == on two const char* values would compare
    // addresses, not characters.
    if (std::string(text) == "[null]") {
      ASSERT_FALSE(read);  // null never stands for a default
      EXPECT_EQ(read.error(), "invalid type: null, expected a string");
      continue;
    }
    // ASSERT ends the test here on a failed read, so the lines below do not dereference a result
    // that holds an error.
    ASSERT_TRUE(read) << text;
    expect_default_shape(*read);
    EXPECT_EQ(written(*read), kDefaultShapeJson) << text;
  }
  // An array fills members in declared order, and those past its end take their defaults.
  // ["vuong",2] sets `dang` and makes `le` 2.0 instead of 1.6, while `han` stays 0.8.
  auto round = read_ok(shape_spec(), R"(["tron"])");
  EXPECT_EQ(round.dang, "tron");
  EXPECT_EQ(round.le, 1.6);
  auto square = read_ok(shape_spec(), R"(["vuong",2])");
  EXPECT_EQ(square.dang, "vuong");
  EXPECT_EQ(square.le, 2.0);
  EXPECT_EQ(square.han, 0.8);
  // A partly given `lo` does not replace the whole hole: `d` goes from 4 to 6 and `vat` keeps 0.6.
  auto hole = read_ok(shape_spec(), R"({"lo":{"d":6}})");
  EXPECT_EQ(hole.lo.d, 6.0);
  EXPECT_EQ(hole.lo.vat, 0.6);
  EXPECT_EQ(hole.dang, "om");
  // An explicit 0 counts as given, so `d` is 0.0 and not the default 4.0. The two forms can also
  // be mixed, here an array inside an object.
  auto zero = read_ok(shape_spec(), R"({"dang":"tron","lo":[0]})");
  EXPECT_EQ(zero.lo.d, 0.0);
  EXPECT_EQ(zero.lo.hinh, "tron");
  EXPECT_EQ(zero.dang, "tron");
  // Values are not judged here.
  EXPECT_EQ(read_ok(shape_spec(), R"({"dang":"oval","lo":{"d":-1}})").lo.d, -1.0);
}

// No case expects a missing field, since an empty shape already reads as "ok". Names are matched
// by case: `r` is not `R`, and `D` is not `d`.
TEST(ShapeRecord, ReadingFailures) {
  // Failures inside `lo` come out with the hole's own names and no path to the member. Lengths
  // count the array at fault: ten elements against the shape's nine members give 10, nine against
  // the hole's eight give 9. A number is not taken for a boolean, so `upMat` refuses 1.
  const FailureCase cases[] = {
      {R"({"r":1})",
       "unknown field `r`, expected one of `dang`, `le`, `han`, `R`, `boGoc`, `day`, `cao`, "
       "`upMat`, `lo`"},
      {R"({"upMat":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"lo":null})", "invalid type: null, expected struct Hole"},
      {R"({"lo":"x"})", "invalid type: string \"x\", expected struct Hole"},
      {R"({"le":null})", "invalid type: null, expected f64"},
      {R"({"dang":null})", "invalid type: null, expected a string"},
      {R"({"lo":{"D":1}})",
       "unknown field `D`, expected one of `d`, `hinh`, `goc`, `lech`, `lechZ`, `slot`, "
       "`huongSlot`, `vat`"},
      {R"({"lo":{"huongSlot":1}})", "invalid type: integer `1`, expected a string"},
      {R"(["om",1,1,1,1,1,1,false,{},5])", "invalid length 10, expected fewer elements in array"},
      {R"(["om",1,1,1,1,1,1,false,[4,"giot",0,0,0,0,"doc",0.6]])", "ok"},
      {R"(["om",1,1,1,1,1,1,false,[4,"giot",0,0,0,0,"doc",0.6,1]])",
       "invalid length 9, expected fewer elements in array"},
      {"3", "invalid type: integer `3`, expected struct Shape"},
  };
  // The table must be a plain array: expect_outcomes takes a reference to an array and deduces its
  // length, so a pointer would not match.
  expect_outcomes(shape_spec(), cases);
}

// The braces are left out so that a case can add members before closing the object. This half ends
// in a comma and must be followed by another member. Both halves are macros because only literals
// are joined by the compiler when they stand side by side.
#define REQUEST_HEAD R"("text":"AB","font":"Roboto","size":8,"mode":"noi","height":1.5,)"
// Ends without a comma, so anything added after it starts with one. `fontData` and `charm` are in
// neither half, which lets the tests see their defaults.
#define REQUEST_TAIL R"("bed":200,"gap":2,"baseColor":"#ffffff","textColor":"#000000")"

// Members that are present are read before absent ones are looked for. The case with "size":"8"
// also lacks `font`, yet the type failure is the one reported.
TEST(CharacterRequestRecord, ReadingFailures) {
  // In array form the reported length is the position of the first required member that is absent.
  // Nine elements stop before `textColor`, at index 9, so the message says 9. Ten elements are
  // enough because `charm`, the eleventh, has a default.
  const FailureCase cases[] = {
      {"{" REQUEST_HEAD REQUEST_TAIL "}", "ok"},
      {"{" REQUEST_HEAD REQUEST_TAIL R"(,"fontData":"","charm":{}})", "ok"},
      {"{" REQUEST_HEAD REQUEST_TAIL R"(,"fontData":null})",
       "invalid type: null, expected a string"},
      {"{" REQUEST_HEAD REQUEST_TAIL R"(,"charm":null})",
       "invalid type: null, expected struct Shape"},
      {"{" REQUEST_HEAD REQUEST_TAIL R"(,"charm":{"upMat":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {"{" REQUEST_HEAD REQUEST_TAIL R"(,"colour":1})",
       "unknown field `colour`, expected one of `text`, `font`, `fontData`, `size`, `mode`, "
       "`height`, `bed`, `gap`, `baseColor`, `textColor`, `charm`"},
      {R"({"text":"AB","size":"8","mode":"noi"})", "invalid type: string \"8\", expected f64"},
      // required members are checked in declared order
      {R"({"mode":"noi"})", "missing field `text`"},
      {R"({"text":"A","font":"F","mode":"noi"})", "missing field `size`"},
      {R"({"text":"A","font":"F","size":8,"height":1,"bed":1,"gap":1,"baseColor":"#fff"})",
       "missing field `mode`"},
      {R"({"text":"A","font":"F","size":8,"mode":"noi","height":1,"bed":1,"gap":1,)"
       R"("baseColor":"#fff"})",
       "missing field `textColor`"},
      {R"(["AB","Roboto","",8,"noi",1.5,200,2,"#ffffff","#000000"])", "ok"},
      {R"(["AB","Roboto","",8,"noi",1.5,200,2,"#ffffff","#000000",["tron"]])", "ok"},
      // `fontData` is passed over with its default, then `size` is missing
      {R"(["AB","Roboto"])", "invalid length 3, expected struct CharacterRequest with 11 elements"},
      {R"(["AB","Roboto","",8,"noi",1.5,200,2,"#ffffff"])",
       "invalid length 9, expected struct CharacterRequest with 11 elements"},
      {R"(["AB","Roboto","",8,"noi",1.5,200,2,"#ffffff","#000000",{},1])",
       "invalid length 12, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct CharacterRequest"},
  };
  expect_outcomes(character_request_spec(), cases);
}

TEST(CharacterRequestRecord, DefaultsAndWriting) {
  // Neither `fontData` nor `charm` is in this text, so the checks below see an empty string and
  // the default shape.
  auto request = read_ok(character_request_spec(), "{" REQUEST_HEAD REQUEST_TAIL "}");
  EXPECT_EQ(request.fontData, "");
  EXPECT_EQ(request.size, 8.0);
  expect_default_shape(request.charm);
  // The first literal is made a std::string so that + can join the const char* after it. The last
  // "}" closes the request, as the shape's text brings its own braces. Integers from the input are
  // written as doubles: 8 becomes 8.0.
  const std::string expected =
      std::string(R"({"text":"AB","font":"Roboto","fontData":"","size":8.0,"mode":"noi",)"
                  R"("height":1.5,"bed":200.0,"gap":2.0,"baseColor":"#ffffff",)"
                  R"("textColor":"#000000","charm":)") +
      kDefaultShapeJson + "}";
  EXPECT_EQ(written(request), expected);
  // The written form must be stable: reading it and writing again gives the same text, defaults
  // included.
  EXPECT_EQ(written(read_ok(character_request_spec(), expected)), expected);
}

// Holds the six members that the keycap and charm parameters share, without braces and without a
// comma at the end. It is complete for a keycap, whereas charm parameters still need `size`.
#define PARAMS_COMMON \
  R"("mode":"noi","height":1,"bed":200,"gap":2,"baseColor":"#fff","textColor":"#000")"

// Both records call themselves "struct Parameters" in failures, so the element count, 6 or 8, and
// the list of names tell them apart.
TEST(ParametersRecords, ReadingFailures) {
  // The keycap record refuses `size` and `charm` even though the charm record takes them. A
  // repeated `mode` is not a failure.
  const FailureCase keycap[] = {
      {"{" PARAMS_COMMON "}", "ok"},
      {R"({"mode":"noi","mode":"kham","height":1,"bed":200,"gap":2,"baseColor":"#fff",)"
       R"("textColor":"#000"})",
       "ok"},
      {"{" PARAMS_COMMON R"(,"size":8})",
       "unknown field `size`, expected one of `mode`, `height`, `bed`, `gap`, `baseColor`, "
       "`textColor`"},
      {"{" PARAMS_COMMON R"(,"charm":{}})",
       "unknown field `charm`, expected one of `mode`, `height`, `bed`, `gap`, `baseColor`, "
       "`textColor`"},
      {R"(["noi",1,200,2,"#fff","#000"])", "ok"},
      {R"(["noi",1,200,2,"#fff","#000",8])", "invalid length 7, expected fewer elements in array"},
      {R"(["noi",1,200,2,"#fff"])", "invalid length 5, expected struct Parameters with 6 elements"},
      {"1", "invalid type: integer `1`, expected struct Parameters"},
  };
  expect_outcomes(keycap_parameters_spec(), keycap);
  // With a repeated member the later value wins: "noi" followed by "kham" reads as "kham".
  EXPECT_EQ(read_ok(keycap_parameters_spec(),
                    R"({"mode":"noi","mode":"kham","height":1,"bed":2,"gap":3,"baseColor":"#fff",)"
                    R"("textColor":"#000"})")
                .mode,
            "kham");

  // `size` is required and `charm` is not. Six elements therefore fail at index 6, seven are
  // enough, eight fill the record, and nine are too many.
  const FailureCase charm[] = {
      {"{" PARAMS_COMMON R"(,"size":8})", "ok"},
      {"{" PARAMS_COMMON "}", "missing field `size`"},
      {R"({"size":8})", "missing field `mode`"},
      {R"(["noi",1,200,2,"#fff","#000",8])", "ok"},
      {R"(["noi",1,200,2,"#fff","#000",8,{"dang":"tron"}])", "ok"},
      {R"(["noi",1,200,2,"#fff","#000"])",
       "invalid length 6, expected struct Parameters with 8 elements"},
      {R"(["noi",1,200,2,"#fff","#000",8,{},0])",
       "invalid length 9, expected fewer elements in array"},
  };
  expect_outcomes(charm_parameters_spec(), charm);
  // Leaves `charm` out in both forms, which must give the same default shape.
  for (const char* text :
       {"{" PARAMS_COMMON R"(,"size":8})", R"(["noi",1,200,2,"#fff","#000",8])"}) {
    auto p = read_ok(charm_parameters_spec(), text);
    EXPECT_EQ(p.size, 8.0);
    expect_default_shape(p.charm);
  }
}

// A point is read from an array of exactly two numbers, x first. An object with `x` and `y` is
// refused.
TEST(PointsAndRings, ReadingFailures) {
  EXPECT_EQ(read_point(parsed("[1,2.5]")).value().y, 2.5);
  EXPECT_EQ(read_point(parsed("[3,-4]")).value().x, 3.0);
  // read_point is a function and not a record spec, so expect_outcomes does not fit and the
  // failure texts are compared directly in the loop below.
  const std::pair<const char*, const char*> failures[] = {
      {"[]", "invalid length 0, expected an array of length 2"},
      {"[1]", "invalid length 1, expected an array of length 2"},
      {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {R"([1,"2"])", "invalid type: string \"2\", expected f64"},
      {R"({"x":1,"y":2})", "invalid type: map, expected an array of length 2"},
      {"null", "invalid type: null, expected an array of length 2"},
  };
  for (const auto& [text, error] : failures)
    EXPECT_EQ(read_point(parsed(text)).error(), error) << text;

  // Reading checks structure and not geometry: an empty `outer`, a ring of one point and an empty
  // hole all pass. Both members must be present even when empty, so [[]] fails with length 1, as
  // its one element is `outer`.
  const FailureCase regions[] = {
      {R"({"outer":[[0,0],[1,0],[1,1]],"holes":[]})", "ok"},
      {R"({"outer":[],"holes":[[]]})", "ok"},
      {R"([[[0,0]],[[[0,0],[1,1]]]])", "ok"},
      {R"({"outer":[[0,0]]})", "missing field `holes`"},
      {R"({"holes":[]})", "missing field `outer`"},
      {R"({"outer":[[0,0,1]],"holes":[]})", "invalid length 3, expected fewer elements in array"},
      {R"({"outer":[[0]],"holes":[]})", "invalid length 1, expected an array of length 2"},
      {R"({"outer":[{"x":0,"y":0}],"holes":[]})",
       "invalid type: map, expected an array of length 2"},
      {R"({"outer":[[0,0]],"holes":[5]})", "invalid type: integer `5`, expected a sequence"},
      {R"({"outer":{},"holes":[]})", "invalid type: map, expected a sequence"},
      {R"({"outer":[],"holes":[],"inner":[]})",
       "unknown field `inner`, expected `outer` or `holes`"},
      {"[[]]", "invalid length 1, expected struct Region with 2 elements"},
  };
  expect_outcomes(region_spec(), regions);
  auto region = read_ok(region_spec(), R"({"outer":[[0,0],[1.5,0]],"holes":[[],[[2,3]]]})");
  // ASSERT, because the next line indexes the vector.
  ASSERT_EQ(region.holes.size(), 2u);
  EXPECT_TRUE(region.holes[0].empty());
  // The empty first hole is kept in its place and not dropped, so the hole with the point stays at
  // index 1.
  EXPECT_EQ(written(region), R"({"outer":[[0.0,0.0],[1.5,0.0]],"holes":[[],[[2.0,3.0]]]})");
}

TEST(GlyphAndInputRecords, ReadingFailures) {
  // The second case uses arrays at each level: glyph "A" with one region, whose outer ring and
  // list of holes are both empty.
  const FailureCase glyphs[] = {
      {R"({"name":"A","regions":[]})", "ok"},
      {R"(["A",[[[],[]]]])", "ok"},
      {R"({"name":65,"regions":[]})", "invalid type: integer `65`, expected a string"},
      {R"({"name":"A","regions":["r"]})", "invalid type: string \"r\", expected struct Region"},
      {R"({"name":"A"})", "missing field `regions`"},
      {R"(["A"])", "invalid length 1, expected struct Glyph with 2 elements"},
  };
  expect_outcomes(glyph_spec(), glyphs);

  // Objects and arrays may be mixed between levels, as each record picks its form by itself. A
  // failure inside `parameters` or `glyphs` is passed up unchanged and names the inner record, not
  // `Input`.
  const FailureCase keycap[] = {
      {R"({"parameters":{)" PARAMS_COMMON R"(},"glyphs":[{"name":"A","regions":[]}]})", "ok"},
      {R"([["noi",1,200,2,"#fff","#000"],[["A",[]]]])", "ok"},
      {R"({"parameters":{)" PARAMS_COMMON R"(},"glyphs":[5]})",
       "invalid type: integer `5`, expected struct Glyph"},
      {R"({"parameters":null,"glyphs":[]})", "invalid type: null, expected struct Parameters"},
      {R"({"glyphs":[]})", "missing field `parameters`"},
      {R"({"parameters":{)" PARAMS_COMMON R"(}})", "missing field `glyphs`"},
      {R"([["noi",1,200,2,"#fff","#000"]])",
       "invalid length 1, expected struct Input with 2 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct Input"},
  };
  expect_outcomes(keycap_input_spec(), keycap);

  // The same parameters that are complete for a keycap fail here for lack of `size`. An empty
  // array for `parameters` fails at index 0, because `mode` has no default.
  const FailureCase charm[] = {
      {R"({"parameters":{)" PARAMS_COMMON R"(,"size":8},"glyphs":[]})", "ok"},
      {R"({"parameters":{)" PARAMS_COMMON R"(},"glyphs":[]})", "missing field `size`"},
      {R"({"parameters":[],"glyphs":[]})",
       "invalid length 0, expected struct Parameters with 8 elements"},
  };
  expect_outcomes(charm_input_spec(), charm);

  // Members come in reverse order and in mixed forms. The glyph "B" has one triangle without
  // holes, and {"lo":[5]} changes the hole's `d` alone.
  auto input =
      read_ok(charm_input_spec(), R"({"glyphs":[["B",[[[[0,0],[1,0],[0,1]],[]]]]],)"
                                  R"("parameters":["kham",0.5,100,1,"#fff","#000",6,{"lo":[5]}]})");
  EXPECT_EQ(input.parameters.charm.lo.d, 5.0);
  ASSERT_EQ(input.glyphs.size(), 1u);
  EXPECT_EQ(input.glyphs[0].regions[0].outer.size(), 3u);
  // `parameters` comes first although the input gave `glyphs` first, and arrays are written as
  // objects, except for points, which stay pairs.
  const std::string expected =
      R"({"parameters":{"mode":"kham","height":0.5,"bed":100.0,"gap":1.0,"baseColor":"#fff",)"
      R"("textColor":"#000","size":6.0,"charm":{"dang":"om","le":1.6,"han":0.8,"R":0.0,)"
      R"("boGoc":2.0,"day":8.0,"cao":0.8,"upMat":false,"lo":{"d":5.0,"hinh":"tron","goc":0.0,)"
      R"("lech":0.0,"lechZ":0.0,"slot":0.0,"huongSlot":"ngang","vat":0.6}}},)"
      R"("glyphs":[{"name":"B","regions":[{"outer":[[0.0,0.0],[1.0,0.0],[0.0,1.0]],"holes":[]}]}]})";
  EXPECT_EQ(written(input), expected);
  EXPECT_EQ(written(read_ok(charm_input_spec(), expected)), expected);
  // A keycap input is written with its six parameters, without `size` or `charm`.
  EXPECT_EQ(written(read_ok(keycap_input_spec(), R"([["noi",1,200,2,"#fff","#000"],[]])")),
            R"({"parameters":{"mode":"noi","height":1.0,"bed":200.0,"gap":2.0,"baseColor":"#fff",)"
            R"("textColor":"#000"},"glyphs":[]})");
}

}  // namespace
}  // namespace brelvo
