#include <gtest/gtest.h>

#include <string>

#include "storage/connection.h"

namespace brelvo {
namespace {

using json::Json;

Expected<Connection, std::string> parse(const std::string& arguments_text) {
  Json arguments = *json::parse(arguments_text);
  return parse_connection_argument(json::Arguments("build_text", &arguments));
}

std::string failure(const std::string& arguments_text) {
  auto connection = parse(arguments_text);
  EXPECT_FALSE(connection) << arguments_text;
  return connection ? std::string() : connection.error();
}

TEST(ConnectionArgument, ObjectAndArrayFormsGiveTheSameConnection) {
  auto from_object = parse(R"({"connection":{"url":"https://x.vn","token":"t-1"},"other":1})");
  auto from_array = parse(R"({"connection":["https://x.vn","t-1"]})");
  ASSERT_TRUE(from_object);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_object->url, "https://x.vn");
  EXPECT_EQ(from_object->token, "t-1");
  EXPECT_EQ(from_array->url, from_object->url);
  EXPECT_EQ(from_array->token, from_object->token);

  auto empty = parse(R"({"connection":{"url":"","token":""}})");
  ASSERT_TRUE(empty);  // content is each builder's own rule
}

TEST(ConnectionArgument, RefusalsNameTheArgumentAndTheReason) {
  const std::string prefix = "invalid args `connection` for command `build_text`: ";
  struct Case {
    const char* arguments;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"connection":{"url":"u"}})", "missing field `token`"},
      {R"({"connection":{"token":"t"}})", "missing field `url`"},
      {R"({"connection":{"url":"u","token":"t","extra":1}})",
       "unknown field `extra`, expected `url` or `token`"},
      {R"({"connection":{"url":"u","token":5}})", "invalid type: integer, expected a string"},
      {R"({"connection":["u"]})", "invalid length 1, expected struct Connection with 2 elements"},
      {R"({"connection":[]})", "invalid length 0, expected struct Connection with 2 elements"},
      {R"({"connection":["u","t","v"]})", "invalid length 3, expected fewer elements in array"},
      {R"({"connection":["u",7]})", "invalid type: integer, expected a string"},
      {R"({"connection":["u",7.5]})", "invalid type: floating point, expected a string"},
      {R"({"connection":null})", "invalid type: null, expected struct Connection"},
      {R"({"connection":"u"})", "invalid type: string, expected struct Connection"},
      {R"({"connection":3})", "invalid type: integer, expected struct Connection"},
      {R"({"connection":true})", "invalid type: boolean `true`, expected struct Connection"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.arguments), prefix + c.reason) << c.arguments;
  }
}

TEST(ConnectionArgument, MissingArgumentGivesTheBareShellText) {
  EXPECT_EQ(failure(R"({"project":{}})"), "command build_text missing required key connection");
}

// A member given twice is refused where the call's JSON is parsed, before
// any reader sees it: tests/desktop/test_ipc_bridge.cpp and
// tests/cli/test_cli.cpp send one through the window's channel and
// brelvo-cli.

TEST(ConnectionArgument, FailureTextsNeverEchoTheToken) {
  const std::string token = "sk-very-secret-2f9a";
  const std::string bad[] = {
      R"({"connection":")" + token + R"("})",
      R"({"connection":[")" + token + R"("]})",
      R"({"connection":["u",")" + token + R"(",1]})",
      R"({"connection":{"url":1,"token":")" + token + R"("}})",
      R"({"connection":{"token":")" + token + R"("}})",
      R"({"connection":{"token":")" + token + R"(","x":0}})",
      R"({"connection":[1,")" + token + R"("]})",
      R"({"connection":[")" + token + R"(",7]})",
      R"({"connection":{"url":"u","token":12345}})",
  };
  for (const auto& arguments : bad) {
    std::string text = failure(arguments);
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(text.find("12345"), std::string::npos) << text;
  }
}

TEST(ConnectionArgument, RawBodyCallIsRefused) {
  auto connection = parse_connection_argument(json::Arguments("build_text", nullptr));
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().rfind("invalid args `connection` for command `build_text`: ", 0),
            0u);
}

}  // namespace
}  // namespace brelvo
