// The text request record as the build command reads it, its request text
// (the build key's input), and the export reply's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_text/text_request.h"

namespace brelvo::native_text {
namespace {

using json::Json;

Expected<TextRequest> read(std::string_view request) {
  Json args = {{"request", Json::parse(request)}};
  return read_text_request(json::Arguments("build_local_text", &args));
}

TEST(TextRequest, ObjectAndArrayFormsAndTheirRefusals) {
  auto object = read(R"({"parameters":{"chu":"A"},"revision":3})");
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(object->revision, 3u);
  auto array = read(R"([{"chu":"A"},3])");
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->parameters, object->parameters);
  EXPECT_EQ(array->revision, 3u);
  EXPECT_EQ(read(R"({"parameters":5,"revision":18446744073709551615})")->revision,
            18446744073709551615u);

  const std::string prefix = "invalid args `request` for command `build_local_text`: ";
  for (const char* refused :
       {R"([{}])", R"([{},1,2])", R"({"parameters":{}})", R"({"parameters":{},"revision":1,"x":2})",
        R"({"parameters":{},"revision":-1})", R"({"parameters":{},"revision":2.5})", R"("text")",
        "null"}) {
    auto got = read(refused);
    ASSERT_FALSE(got.has_value()) << refused;
    EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << refused << ": " << got.error();
  }
  Json none = Json::object();
  EXPECT_FALSE(read_text_request(json::Arguments("build_local_text", &none)).has_value());
}

TEST(TextRequest, RevisionValues) {
  EXPECT_EQ(read_revision_value(Json(0)).value(), 0u);
  EXPECT_FALSE(read_revision_value(Json(-1)).has_value());
  EXPECT_FALSE(read_revision_value(Json(1.0)).has_value());
  EXPECT_FALSE(read_revision_value(Json("1")).has_value());
}

TEST(TextRequest, RequestTextIsCompactWithMembersInByteOrder) {
  TextRequest request{Json::parse(R"({"z":1,"a":{"y":[1,2.5],"b":"ư"},"B":true})"), 7};
  EXPECT_EQ(write_text_request_json(request),
            R"({"parameters":{"B":true,"a":{"b":"ư","y":[1,2.5]},"z":1},"revision":7})");
  EXPECT_EQ(text_request_to_value(request),
            (Json{{"parameters", request.parameters}, {"revision", 7}}));
}

TEST(TextExportReply, BytesAndTheirRefusals) {
  EXPECT_EQ(read_text_export_reply(Json::parse(R"({"bytes":[0,255,7]})")).value(),
            (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_TRUE(read_text_export_reply(Json::parse(R"({"bytes":[]})")).value().empty());
  for (const char* refused : {R"({"bytes":[256]})", R"({"bytes":[1.0]})", R"({"bytes":[-1]})",
                              R"({"bytes":["1"]})", R"({"bytes":{}})", R"({"other":1})", "[1]"}) {
    auto got = read_text_export_reply(Json::parse(refused));
    ASSERT_FALSE(got.has_value()) << refused;
    EXPECT_EQ(got.error(), kInvalidTextExport) << refused;
  }
  EXPECT_EQ(write_byte_array(std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255}),
            "[0,9,10,99,100,255]");
  EXPECT_EQ(write_byte_array({}), "[]");
}

TEST(TextExportReply, FormatsAreExactBytes) {
  EXPECT_TRUE(is_text_export_format("stl"));
  EXPECT_TRUE(is_text_export_format("3mf"));
  EXPECT_TRUE(is_text_export_format("svg"));
  for (const char* refused : {"STL", "stl ", "obj", ""})
    EXPECT_FALSE(is_text_export_format(refused));
}

}  // namespace
}  // namespace brelvo::native_text
