/*
 * Checks reading and writing of connections, text requests and timetable requests. Each record has
 * a table of texts with their exact outcome, followed by checks on a record that was read.
 * Timetable requests get the closest look, since two inputs that differ in member order and number
 * spelling must end in one and the same text. Both request records call themselves "struct
 * Request" in failures, so the number of elements tells them apart.
 */
#include <gtest/gtest.h>

#include "records/product_records.h"
#include "records_support.h"

namespace brelvo {
namespace {

using testing::expect_outcomes;
using testing::FailureCase;
using testing::parsed;
using testing::read_ok;
using testing::written;

TEST(ConnectionRecord, ReadingFailures) {
  // Both members are required, and an empty object names `url`, the first one declared. Null is
  // not a string and is refused.
  const FailureCase cases[] = {
      {R"({"url":"https://example.test","token":"t"})", "ok"},
      {R"(["https://example.test","t"])", "ok"},
      {R"({"url":"u","token":"t","extra":1})", "unknown field `extra`, expected `url` or `token`"},
      {R"({"url":"u"})", "missing field `token`"},
      {"{}", "missing field `url`"},
      {R"({"url":5,"token":"t"})", "invalid type: integer `5`, expected a string"},
      {R"({"url":"u","token":null})", "invalid type: null, expected a string"},
      {R"(["u"])", "invalid length 1, expected struct Connection with 2 elements"},
      {R"(["u","t","x"])", "invalid length 3, expected fewer elements in array"},
      {R"("u")", "invalid type: string \"u\", expected struct Connection"},
  };
  expect_outcomes(connection_spec(), cases);
  // Read from an array but written as an object: the form of the input is not remembered.
  auto connection = read_ok(connection_spec(), R"(["https://example.test","t"])");
  EXPECT_EQ(connection.url, "https://example.test");
  EXPECT_EQ(connection.token, "t");
  EXPECT_EQ(written(connection), R"({"url":"https://example.test","token":"t"})");
}

TEST(TextRequestRecord, ReadingFailures) {
  // `parameters` takes any JSON value, so null counts as given and only leaving it out is a
  // failure. `revision` accepts the full unsigned 64-bit range, up to 18446744073709551615. 2.0
  // fails by type and -1 by value.
  const FailureCase cases[] = {
      {R"({"parameters":null,"revision":0})", "ok"},
      {R"([{"a":1},18446744073709551615])", "ok"},
      {R"({"parameters":{},"revision":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"parameters":{},"revision":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"parameters":{},"revision":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"revision":1})", "missing field `parameters`"},
      {R"({"parameters":1})", "missing field `revision`"},
      {R"({"parameters":1,"revision":1,"mode":"x"})",
       "unknown field `mode`, expected `parameters` or `revision`"},
      {"[1]", "invalid length 1, expected struct Request with 2 elements"},
      {"true", "invalid type: boolean `true`, expected struct Request"},
  };
  expect_outcomes(text_request_spec(), cases);
  // The request writes `parameters` first as declared, and the names inside it are sorted.
  // `revision` is written as 7, without the ".0" a double would get.
  auto request = read_ok(text_request_spec(), R"({"revision":7,"parameters":{"z":1,"a":[0.5]}})");
  EXPECT_EQ(request.revision, 7u);
  EXPECT_EQ(written(request), R"({"parameters":{"a":[0.5],"z":1},"revision":7})");
}

TEST(TimetableRequestRecord, ReadingFailures) {
  // `machine` may be left out but not set to null, in either form. `settings` may be null but not
  // left out, so [{}] is complete and [] fails with length 0.
  const FailureCase cases[] = {
      {R"({"settings":{}})", "ok"},
      {R"({"settings":null})", "ok"},
      {R"({"settings":{},"machine":"u1","stickers":[]})", "ok"},
      {R"({"settings":{},"machine":null})", "invalid type: null, expected a string"},
      {R"({"settings":{},"machine":3})", "invalid type: integer `3`, expected a string"},
      {R"({"machine":"u1"})", "missing field `settings`"},
      {R"({"settings":{},"mode":"x"})",
       "unknown field `mode`, expected one of `settings`, `machine`, `stickers`"},
      {"[{}]", "ok"},
      {"[]", "invalid length 0, expected struct Request with 3 elements"},
      {R"([{},"u1",null,1])", "invalid length 4, expected fewer elements in array"},
      {R"([{},null])", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected struct Request"},
  };
  expect_outcomes(timetable_request_spec(), cases);
}

TEST(TimetableRequestRecord, DefaultsAndKeptMembers) {
  // Both forms leave out `machine` and `stickers`, which then read as "bambu" and as a null value.
  for (const char* text : {R"({"settings":{"a":1}})", R"([{"a":1}])"}) {
    auto request = read_ok(timetable_request_spec(), text);
    EXPECT_EQ(request.machine, "bambu") << text;
    EXPECT_TRUE(request.stickers.is_null()) << text;
    EXPECT_EQ(json::dump(request.settings), R"({"a":1})");
  }
  auto given = read_ok(timetable_request_spec(), R"({"settings":{},"machine":"u1","stickers":[]})");
  EXPECT_EQ(given.machine, "u1");
  EXPECT_TRUE(given.stickers.is_array());
}

TEST(TimetableRequestRecord, TextStartsWithSettingsAndSortsObjectsAtEveryDepth) {
  // This text and the next differ in member order at each depth and in spelling: 4e0 against 4.0,
  // and 4.0 against 4.00.
  auto one = read_ok(timetable_request_spec(),
                     R"({"stickers":{"z":[{"y":1,"b":4e0}]},"settings":{"rows":{"z":4,"a":4.0},)"
                     R"("cols":2},"machine":"u1"})");
  auto two = read_ok(timetable_request_spec(),
                     R"({"machine":"u1","settings":{"cols":2,"rows":{"a":4.00,"z":4}},)"
                     R"("stickers":{"z":[{"b":4.0,"y":1}]}})");
  // The integer 4 stays apart from 4.0. At the top, `settings` leads and `machine` follows, which
  // is the declared order and not the sorted one.
  const std::string expected = R"({"settings":{"cols":2,"rows":{"a":4.0,"z":4}},"machine":"u1",)"
                               R"("stickers":{"z":[{"b":4.0,"y":1}]}})";
  EXPECT_EQ(write_timetable_request_json(one), expected);
  EXPECT_EQ(write_timetable_request_json(two), expected);
  EXPECT_EQ(written(one), expected);

  // The value form carries all three members, and `settings` is checked to be the same tree as in
  // the record.
  json::Json value = timetable_request_to_value(one);
  EXPECT_EQ(value.size(), 3u);
  EXPECT_EQ(value.at("machine"), "u1");
  EXPECT_TRUE(json::equal_by_kind(value.at("settings"), one.settings));
}

// The failure text carries the key and the command before the reader's own message.
TEST(TimetableRequestRecord, ArgumentFailureNamesKeyAndCommand) {
  json::Json args = parsed(R"({"request":{"machine":"u1"}})");
  json::Arguments arguments("build_local_timetable", &args);
  EXPECT_EQ(arguments.required("request", timetable_request_spec()).error(),
            "invalid args `request` for command `build_local_timetable`: missing field `settings`");
}

}  // namespace
}  // namespace brelvo
