/*
 * Checks reading and writing of maker requests, of the image they carry and of single edits.
 * Requests and edits are first run through tables of failures, then read into records whose
 * members are inspected, then written and read again. An edit has two ways in, edit_spec and
 * read_maker_edit, and the tests compare their results through the written text. A request also
 * has two ways out: write_record text in declared order, and a script value whose names come out
 * sorted. The tests are independent of one another and may run in any order.
 */
#include <gtest/gtest.h>

#include "records/maker_records.h"
#include "records_support.h"

namespace brelvo {
namespace {

using testing::expect_outcomes;
using testing::FailureCase;
using testing::parsed;
using testing::read_ok;
using testing::read_outcome;
using testing::written;

// Eight zero bytes: a 2 × 1 picture.
#define IMG R"({"width":2,"height":1,"rgba":"AAAAAAAAAAA="})"

// The order is that of the declared members, which is also the order of the array form and of the
// written text. A new member has to be added here at its declared place.
constexpr const char* kRequestNames =
    "one of `mode`, `values`, `image`, `edits`, `layers`, `mesh`, `text`, `assembly`, `machine`";

TEST(MakerRequestRecord, ReadingFailures) {
  // The table below stores const char* pointers into these strings, so they are named locals that
  // outlive the call to expect_outcomes and are not changed after c_str() is taken.
  const std::string unknown = std::string("unknown field `colour`, expected ") + kRequestNames;
  const std::string capital = std::string("unknown field `Mode`, expected ") + kRequestNames;
  // Null has two meanings here. `layers`, `mesh` and `machine` take it as absent, but `values` and
  // `edits`, which default to empty containers, refuse it. For `width`, 64.0 is the wrong type and
  // -1 the wrong value, so the two messages differ. An array may stop after `image`, the third
  // element, because the six members behind it can be absent.
  const FailureCase cases[] = {
      {R"({"mode":"keychain","image":)" IMG "}", "ok"},
      {R"({"image":)" IMG "}", "missing field `mode`"},
      {R"({"mode":"keychain"})", "missing field `image`"},
      {R"({"mode":"keychain","colour":"red","image":)" IMG "}", unknown.c_str()},
      // the unknown member is found before the missing ones are checked
      {R"({"colour":"red"})", unknown.c_str()},
      {R"({"Mode":"keychain","image":)" IMG "}", capital.c_str()},
      {R"({"mode":null,"image":)" IMG "}", "invalid type: null, expected a string"},
      {R"({"mode":"keychain","values":null,"image":)" IMG "}",
       "invalid type: null, expected a map"},
      {R"({"mode":"keychain","edits":null,"image":)" IMG "}",
       "invalid type: null, expected a sequence"},
      {R"({"mode":"keychain","machine":5,"image":)" IMG "}",
       "invalid type: integer `5`, expected a string"},
      {R"({"mode":"keychain","machine":null,"layers":null,"mesh":null,"image":)" IMG "}", "ok"},
      // two faulty members: "edits" sorts before "image"
      {R"({"mode":"keychain","image":5,"edits":5})",
       "invalid type: integer `5`, expected a sequence"},
      {R"({"mode":"keychain","image":"pic"})",
       "invalid type: string \"pic\", expected struct Image"},
      {R"({"mode":"keychain","image":null})", "invalid type: null, expected struct Image"},
      {R"({"mode":"keychain","image":{"width":2,"height":1,"rgba":"","name":"x"}})",
       "unknown field `name`, expected one of `width`, `height`, `rgba`"},
      {R"({"mode":"keychain","image":{"width":64.0,"height":1,"rgba":""}})",
       "invalid type: floating point `64.0`, expected usize"},
      {R"({"mode":"keychain","image":{"width":-1,"height":1,"rgba":""}})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"mode":"keychain","image":{"width":2,"height":1}})", "missing field `rgba`"},
      {R"({"mode":"keychain","image":[2,1,"AAAAAAAAAAA="]})", "ok"},
      {R"({"mode":"keychain","image":[2,1]})",
       "invalid length 2, expected struct Image with 3 elements"},
      {R"({"mode":"keychain","image":[2,1,"",0]})",
       "invalid length 4, expected fewer elements in array"},
      // array form: `values` is passed over with its default, `image` is missing
      {R"(["keychain"])", "invalid length 2, expected struct Request with 9 elements"},
      {R"(["keychain",{},)" IMG "]", "ok"},
      {R"(["keychain",{},)" IMG R"(,[],null,null,null,null,"u1"])", "ok"},
      {R"(["keychain",{},)" IMG R"(,[],null,null,null,null,"u1",0])",
       "invalid length 10, expected fewer elements in array"},
      {R"(["keychain",null,)" IMG "]", "invalid type: null, expected a map"},
      {"5", "invalid type: integer `5`, expected struct Request"},
      {R"("keychain")", "invalid type: string \"keychain\", expected struct Request"},
  };
  // Each case is parsed first and then read by the spec, so the texts must be well-formed JSON.
  // The failures tested are those of the record, not of the parser.
  expect_outcomes(maker_request_spec(), cases);
}

TEST(MakerRequestRecord, AbsentMembersTakeTheirDefaults) {
  // Four ways to say the same thing: members left out, members set to null, an array cut off after
  // `image`, and a full array of nine. The last one gives `edits` as [], since null would be
  // refused there.
  for (const char* text : {R"({"mode":"keychain","image":)" IMG "}",
                           R"({"mode":"keychain","image":)" IMG R"(,"mesh":null,"layers":null})",
                           R"(["keychain",{},)" IMG "]",
                           R"(["keychain",{},)" IMG R"(,[],null,null,null,null,null])"}) {
    auto request = read_ok(maker_request_spec(), text);
    EXPECT_EQ(request.mode, "keychain") << text;
    EXPECT_TRUE(request.values.empty()) << text;
    EXPECT_TRUE(request.edits.empty()) << text;
    // `layers` is a plain JSON value, so its absence shows as null. The four members on the next
    // line test as false when absent, which lets one expression cover them.
    EXPECT_TRUE(request.layers.is_null()) << text;
    EXPECT_FALSE(request.mesh || request.text || request.assembly || request.machine) << text;
    EXPECT_EQ(request.image.width, 2u);
    EXPECT_EQ(request.image.height, 1u);
    EXPECT_EQ(request.image.rgba, "AAAAAAAAAAA=");
  }
}

// Numbers in the free-form members must not be turned into doubles, as the fixed `f64` members
// are. 3 and 3.0 are equal as numbers but are written differently.
TEST(MakerRequestRecord, ValuesKeepTheirKinds) {
  auto request = read_ok(maker_request_spec(),
                         R"({"mode":"m","image":)" IMG
                         R"(,"values":{"w":3,"h":3.0,"n":-1},"edits":[{"cmd":"undo"},"x"],)"
                         R"("text":{"b":1,"a":2}})");
  // 3 is kept as unsigned, 3.0 as floating point and -1 as an integer, each following from how the
  // number is spelled in the text.
  EXPECT_TRUE(request.values.at("w").is_number_unsigned());
  EXPECT_TRUE(request.values.at("h").is_number_float());
  EXPECT_TRUE(request.values.at("n").is_number_integer());
  ASSERT_EQ(request.edits.size(), 2u);  // kept unread, even the string
  // Stops the test before the optional is dereferenced on the next line.
  ASSERT_TRUE(request.text.has_value());
  // The names inside `text` come out sorted, a before b, although the input had b first.
  EXPECT_EQ(json::dump(*request.text), R"({"a":2,"b":1})");
}

// The prefix names the argument key and the command, and the reader's own message follows it
// unchanged.
TEST(MakerRequestRecord, ArgumentFailureNamesKeyAndCommand) {
  // `image` is missing as well, but the unknown `colour` is what gets reported.
  json::Json args = parsed(R"({"request":{"mode":"m","colour":1}})");
  // Arguments is given the address of `args`, so `args` is a named local that lives until the
  // check is done.
  json::Arguments arguments("build_local_maker", &args);
  EXPECT_EQ(arguments.required("request", maker_request_spec()).error(),
            std::string("invalid args `request` for command `build_local_maker`: unknown field "
                        "`colour`, expected ") +
                kRequestNames);
}

TEST(MakerRequestRecord, WritesCompactInDeclaredOrder) {
  // Members are shuffled at both levels, in the request and inside `image`, so the order of the
  // output cannot come from the input.
  auto request = read_ok(maker_request_spec(),
                         R"({"values":{"b":1,"a":2.0},"machine":"u1","mode":"keychain",)"
                         R"("image":{"rgba":"AAAAAAAAAAA=","height":1,"width":2},)"
                         R"("edits":[{"y":1,"cmd":"paint"}],"layers":{"z":[1,-2],"a":null}})");
  // Two orders meet in this text. Members of the request and of the image follow their
  // declaration, while names inside `values`, `edits` and `layers` are sorted. Absent members are
  // written as null and not left out, which still reads back because those members accept null. In
  // `values`, 2.0 and 1 keep their spelling.
  const std::string expected = R"({"mode":"keychain","values":{"a":2.0,"b":1},)"
                               R"("image":{"width":2,"height":1,"rgba":"AAAAAAAAAAA="},)"
                               R"("edits":[{"cmd":"paint","y":1}],"layers":{"a":null,"z":[1,-2]},)"
                               R"("mesh":null,"text":null,"assembly":null,"machine":"u1"})";
  EXPECT_EQ(written(request), expected);
  // The written text reads back as the same request.
  EXPECT_EQ(written(read_ok(maker_request_spec(), expected)), expected);
}

// The script form is a JSON value and not text, so a caller can add members of its own before it
// is dumped.
TEST(MakerRequestRecord, ScriptRequestHasEveryMemberInByteOrder) {
  auto request =
      read_ok(maker_request_spec(), R"({"mode":"keychain","mesh":null,"image":)" IMG "}");
  json::Json script = write_maker_script_request(request);
  // Added last but dumped first: names are sorted by byte, and the underscore (0x5F) comes before
  // the lower-case letters (from 0x61).
  script["_cacheKey"] = "job-1";
  // Unlike the written record, the image is sorted too, with `height` before `rgba` before
  // `width`. A `mesh` given as null looks the same as `text` or `machine`, which were not given.
  EXPECT_EQ(json::dump(script),
            R"({"_cacheKey":"job-1","assembly":null,"edits":[],)"
            R"("image":{"height":1,"rgba":"AAAAAAAAAAA=","width":2},"layers":null,)"
            R"("machine":null,"mesh":null,"mode":"keychain","text":null,"values":{}})");
}

// The members and checks match those of the request's image, but failures must say ImageSource and
// not Image.
TEST(ImageSourceRecord, SharesTheReaderUnderItsOwnName) {
  const FailureCase cases[] = {
      {IMG, "ok"},
      {"[2,1]", "invalid length 2, expected struct ImageSource with 3 elements"},
      {"true", "invalid type: boolean `true`, expected struct ImageSource"},
      {R"({"width":2,"height":1,"rgba":"","colour":1})",
       "unknown field `colour`, expected one of `width`, `height`, `rgba`"},
      {R"({"width":2,"height":1})", "missing field `rgba`"},
  };
  expect_outcomes(image_source_spec(), cases);
  // Reading does not compare the length of `rgba` with the size: a 2 × 1 picture needs eight
  // bytes, and this text encodes one.
  EXPECT_EQ(written(read_ok(image_source_spec(), R"([2,1,"QQ=="])")),
            R"({"width":2,"height":1,"rgba":"QQ=="})");
}

// Eleven names in declared order. The array form of an edit uses the same positions, so `cut` is
// the fifth element.
constexpr const char* kEditNames =
    "one of `cmd`, `x`, `y`, `ci`, `cut`, `rad`, `pts`, `wpx`, `box`, `shape`, `mode`";

TEST(EditRecord, ReadingFailures) {
  const std::string unknown = std::string("unknown field `colour`, expected ") + kEditNames;
  // One text serves for each refused `cut`, whether the kind is wrong, as with "1" or [1], or the
  // value is, as with 2 or -1.
  const char* cut_failure = "cut must be boolean or 0/1";
  // `cut` takes booleans, null and the integers 0 and 1; 1.0 is refused though it equals 1. `ci`
  // must fit 16 signed bits, so -32768 passes and 32768 does not, while 2.5 fails by type. In an
  // object all members but `cmd` may be left out, but an array needs all eleven elements:
  // ["paint",3,4] fails with length 3, and absent values have to be given as null.
  const FailureCase cases[] = {
      {R"({"cmd":"paint","x":3,"y":4,"ci":1,"cut":1})", "ok"},
      {R"({"cmd":"paint","cut":0})", "ok"},
      {R"({"cmd":"paint","cut":true})", "ok"},
      {R"({"cmd":"paint","cut":null})", "ok"},
      {R"({"cmd":"paint","cut":2})", cut_failure},
      {R"({"cmd":"paint","cut":-1})", cut_failure},
      {R"({"cmd":"paint","cut":1.0})", cut_failure},
      {R"({"cmd":"paint","cut":0.0})", cut_failure},
      {R"({"cmd":"paint","cut":"1"})", cut_failure},
      {R"({"cmd":"paint","cut":[1]})", cut_failure},
      {R"({"cmd":"paint","cut":{}})", cut_failure},
      {R"({"cmd":"paint","ci":-1})", "ok"},
      {R"({"cmd":"paint","ci":-32768})", "ok"},
      {R"({"cmd":"paint","ci":32768})", "invalid value: integer `32768`, expected i16"},
      {R"({"cmd":"paint","ci":40000})", "invalid value: integer `40000`, expected i16"},
      {R"({"cmd":"paint","ci":2.5})", "invalid type: floating point `2.5`, expected i16"},
      {R"({"cmd":"paint","x":"3"})", "invalid type: string \"3\", expected f64"},
      {R"({"cmd":"brush","pts":[1,2.5,"a"]})", "invalid type: string \"a\", expected f64"},
      {R"({"cmd":"frame","box":{}})", "invalid type: map, expected a sequence"},
      {R"({"cmd":"frame","shape":5})", "invalid type: integer `5`, expected a string"},
      {R"({"x":3})", "missing field `cmd`"},
      {R"({"cmd":"paint","colour":1})", unknown.c_str()},
      {R"(["paint",3,4,1,1,null,null,null,null,null,null])", "ok"},
      {R"(["paint",null,null,null,2,null,null,null,null,null,null])", cut_failure},
      {R"(["paint",3,4])", "invalid length 3, expected struct Edit with 11 elements"},
      {R"(["paint",3,4,1,1,null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"("paint")", "invalid type: string \"paint\", expected struct Edit"},
  };
  expect_outcomes(edit_spec(), cases);
}

// `cut` has three states: true, false and absent. Null reads as absent and not as false.
TEST(EditRecord, CutFlagAndAbsentMembers) {
  auto edit = read_ok(edit_spec(), R"({"cmd":"paint","x":3,"y":4,"ci":1,"cut":1})");
  // Compared with a whole optional, because testing the optional by itself would tell whether a
  // value is held, not whether it is true.
  EXPECT_EQ(edit.cut, std::optional<bool>(true));
  EXPECT_EQ(edit.x, std::optional<double>(3.0));
  EXPECT_EQ(edit.ci, std::optional<std::int16_t>(1));
  EXPECT_FALSE(edit.rad || edit.pts || edit.wpx || edit.box || edit.shape || edit.mode);
  EXPECT_EQ(read_ok(edit_spec(), R"({"cmd":"paint","cut":0})").cut, std::optional<bool>(false));
  EXPECT_FALSE(read_ok(edit_spec(), R"({"cmd":"paint","cut":null})").cut.has_value());

  // The conversion of `cut` is called directly here, without an edit around it, so these cases do
  // not depend on the record reader.
  EXPECT_EQ(deserialize_edit_cut(parsed("1")).value(), std::optional<bool>(true));
  EXPECT_EQ(deserialize_edit_cut(parsed("false")).value(), std::optional<bool>(false));
  EXPECT_EQ(deserialize_edit_cut(parsed("null")).value(), std::nullopt);
  // This is the largest unsigned 64-bit number. Narrowed to a signed type it would turn into -1,
  // so it checks that large values end in the ordinary failure.
  EXPECT_EQ(deserialize_edit_cut(parsed("18446744073709551615")).error(),
            "cut must be boolean or 0/1");
}

// `read_maker_edit` takes both forms and refuses every number that is
// not a plain integer for `ci`; it leaves ranges to the edit list.
TEST(EditRecord, ReadMakerEdit) {
  // Folds both results into one string so that each check is a single comparison. Written edits
  // start with "{", so a failure can't be mistaken for one.
  auto read = [](const char* text) {
    auto edit = read_maker_edit(parsed(text));
    return edit ? written(*edit) : "failed: " + edit.error();
  };
  // Nulls in the array form mean the same as members left out of the object, so both give the same
  // written edit.
  EXPECT_EQ(read(R"({"cmd":"undo"})"), written(read_ok(edit_spec(), R"(["undo",null,null,null,)"
                                                                    R"(null,null,null,null,)"
                                                                    R"(null,null,null])")));
  // The array's positions match the names: the fourth element, 2, is `ci`. The order of names in
  // the object has no effect.
  EXPECT_EQ(read(R"(["paint",3,4,2,null,null,null,null,null,null,null])"),
            read(R"({"ci":2,"y":4,"x":3,"cmd":"paint"})"));
  EXPECT_EQ(read(R"({"cmd":"paint","x":3,"y":4,"ci":2})"),
            R"({"cmd":"paint","x":3.0,"y":4.0,"ci":2,"cut":null,"rad":null,"pts":null,)"
            R"("wpx":null,"box":null,"shape":null,"mode":null})");
  // An empty list reads as an empty list (the edit list refuses it later).
  EXPECT_NE(read(R"({"cmd":"brush","pts":[]})").find(R"("pts":[])"), std::string::npos);
  // 2.0 and 1e2 are whole in value but floating point as JSON, so `ci` refuses them. A boolean
  // inside `box` does not count as a number. The two arrays have ten and twelve elements, one
  // short of the required eleven and one over.
  const char* refused[] = {
      R"({"cmd":"paint","ci":2.0})",
      R"({"cmd":"paint","ci":1e2})",
      R"({"cmd":"paint","ci":40000})",
      R"({"cmd":"paint","x":"3"})",
      R"({"cmd":"paint","cut":"true"})",
      R"({"x":1})",
      R"({"cmd":"paint","box":[1,2,true,4]})",
      R"(["paint",3,4,2,null,null,null,null,null,null])",
      R"(["paint",3,4,2,null,null,null,null,null,null,null,null])",
      "null",
      "true",
      "3",
      R"("paint")",
  };
  // rfind with position 0 can match at the very start and nowhere else, which makes it a test for
  // the prefix. The rest of the message is left open.
  for (const char* text : refused) EXPECT_EQ(read(text).rfind("failed: ", 0), 0u) << text;

  // Integers and floating point numbers may be mixed in one list, and each is stored as a double:
  // 1 becomes 1.0.
  EXPECT_EQ(read_number_list(parsed("[1, 2.5, -0.0, 1e300]")).value(),
            (std::vector<double>{1, 2.5, -0.0, 1e300}));
  EXPECT_TRUE(read_number_list(parsed("[]")).value().empty());
  EXPECT_EQ(read_number_list(parsed(R"([1, "2"])")).error(),
            "invalid type: string \"2\", expected f64");
  // An object is refused even when empty, whereas an empty array is a valid list.
  EXPECT_FALSE(read_number_list(parsed("{}")));
}

TEST(EditRecord, WritesEveryMemberInDeclaredOrder) {
  auto edit = read_ok(edit_spec(), R"({"pts":[1,2.5],"cut":1,"x":3,"cmd":"brush","ci":-2})");
  // The input's `cut` of 1 is written as true, and absent members as null. Both are accepted when
  // read, which the round trip below relies on. `ci` stays an integer, -2, while `x` becomes 3.0.
  EXPECT_EQ(written(edit),
            R"({"cmd":"brush","x":3.0,"y":null,"ci":-2,"cut":true,"rad":null,"pts":[1.0,2.5],)"
            R"("wpx":null,"box":null,"shape":null,"mode":null})");
  // What is written reads back to the same edit.
  EXPECT_EQ(written(read_ok(edit_spec(), written(edit))), written(edit));
}

}  // namespace
}  // namespace brelvo
