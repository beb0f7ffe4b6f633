/*
 * Checks how the `request` argument of build_local_timetable is turned into a TimetableRequest and
 * written back out. read() wraps a JSON text as a command's argument and puts it through
 * json::Arguments with timetable_request_spec(), so a test gets either the typed request or the
 * refusal text. The tests then look at the fields, at the canonical text and its SHA-256, and at
 * the JSON value built for the program.
 */
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "records/product_records.h"
#include "timetable_fixtures.h"

namespace brelvo {
namespace {

using timetable::testing::parse_json;

Expected<TimetableRequest, std::string> read(std::string_view request) {
  json::Json call = json::Json::object();
  call["request"] = parse_json(request);
  return json::Arguments("build_local_timetable", &call)
      .required("request", timetable_request_spec());
}

TEST(TimetableRequest, ObjectAndArrayForms) {
  struct Case {
    const char* request;
    const char* machine;  // nullptr: refused
    const char* stickers;
    const char* reason;
  };
  // The array form fills settings, machine and stickers by position, and the last two may be left
  // off. An absent machine becomes "bambu", but an explicit null is refused. When a member is
  // repeated the last one wins, so "u1" followed by "bambu" reads as "bambu".
  const Case cases[] = {
      {R"({"settings": {"a": 1}})", "bambu", "null", ""},
      {R"({"settings": 1, "machine": "u1", "stickers": {"s": []}})", "u1", R"({"s":[]})", ""},
      {R"({"settings": 1, "machine": "u1", "machine": "bambu"})", "bambu", "null", ""},
      {R"({"settings": 1, "mode": "x"})", nullptr, "",
       "unknown field `mode`, expected one of `settings`, `machine`, `stickers`"},
      {R"({"settings": 1, "machine": null})", nullptr, "", "invalid type: null, expected a string"},
      {R"({"machine": "u1"})", nullptr, "", "missing field `settings`"},
      {R"([{"a": 1}])", "bambu", "null", ""},
      {R"([1, "u1"])", "u1", "null", ""},
      {R"([1, "u1", [2]])", "u1", "[2]", ""},
      {R"([1, "u1", null, 4])", nullptr, "", "invalid length 4, expected fewer elements in array"},
      {R"([])", nullptr, "", "invalid length 0, expected struct Request with 3 elements"},
      {R"("text")", nullptr, "", "expected struct Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto request = read(c.request);
    // The reason is searched for within the error, because the text also names the argument and
    // the command.
    if (c.machine == nullptr) {
      ASSERT_FALSE(request.has_value());
      EXPECT_NE(request.error().find("invalid args `request` for command `build_local_timetable`"),
                std::string::npos)
          << request.error();
      EXPECT_NE(request.error().find(c.reason), std::string::npos) << request.error();
      continue;
    }
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->machine, c.machine);
    EXPECT_EQ(json::dump(request->stickers), c.stickers);
  }
  EXPECT_EQ(write_timetable_request_json(*read(R"([{"a": 1}])")),
            write_timetable_request_json(*read(R"({"settings": {"a": 1}})")));
}

// Numbers are rewritten, not copied: 2.50 becomes 2.5, and 1e0 becomes 1.0. Nested members are
// sorted, while the top level keeps the order settings, machine, stickers.
TEST(TimetableRequest, CanonicalTextIgnoresMemberOrderAndKeepsNumberKinds) {
  auto a = read(R"({"stickers": {"z": 1, "b": [2.50, 1e0]}, "settings": {"y": 4, "x": 4.0}})");
  auto b = read(R"({"settings": {"x": 4e0, "y": 4}, "stickers": {"b": [2.5, 1.0], "z": 1}})");
  ASSERT_TRUE(a && b);
  const std::string text = write_timetable_request_json(*a);
  EXPECT_EQ(text,
            R"({"settings":{"x":4.0,"y":4},"machine":"bambu","stickers":{"b":[2.5,1.0],"z":1}})");
  EXPECT_EQ(write_timetable_request_json(*b), text);
  EXPECT_EQ(*sha256::hex_digest(text), *sha256::hex_digest(write_timetable_request_json(*b)));
  // 4 and 4.0 are different requests.
  auto c = read(R"({"settings": {"x": 4, "y": 4}})");
  // The comma in the searched text matters: without it, "x":4.0 would match as well.
  EXPECT_NE(write_timetable_request_json(*c).find(R"("x":4,)"), std::string::npos);
  EXPECT_EQ(write_timetable_request_json(*read(R"({"settings": "a\"\n\u0001é"})")),
            "{\"settings\":\"a\\\"\\n\\u0001é\",\"machine\":\"bambu\",\"stickers\":null}");
}

TEST(TimetableRequest, ValueForTheProgram) {
  auto request = read(R"({"settings": {"a": 1}, "machine": "u1"})");
  const json::Json value = timetable_request_to_value(*request);
  // Here the top level is sorted too, and absent stickers still appear as null.
  EXPECT_EQ(json::dump(value), R"({"machine":"u1","settings":{"a":1},"stickers":null})");
}

}  // namespace
}  // namespace brelvo
