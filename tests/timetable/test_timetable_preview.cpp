#include <gtest/gtest.h>

#include <cstring>

#include "common/base64.h"
#include "timetable/timetable_preview.h"
#include "timetable_fixtures.h"

namespace brelvo::timetable {
namespace {

using testing::parse_json;

// A result with `counts` (JSON text) and `parts` entries and `bytes` bytes of float data.
json::Json result_with(const char* counts, std::size_t parts, std::size_t bytes) {
  json::Json header = {{"triangleCounts", parse_json(counts)}, {"parts", json::Json::array()}};
  for (std::size_t i = 0; i < parts; ++i)
    header["parts"].push_back({{"name", "p"}, {"color", "#000000"}});
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  return {{"previewHeader", header}, {"previewData", base64::encode(data)}};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

TEST(TimetablePreview, ContainerLayout) {
  const json::Json result = result_with("[9, 18]", 2, 108);
  auto container = encode_timetable_preview(result);
  ASSERT_TRUE(container.has_value()) << container.error();
  const std::uint32_t h = u32_at(*container, 4);
  const std::string header(container->begin() + 8, container->begin() + 8 + h);
  EXPECT_EQ(std::string(container->begin(), container->begin() + 4), "KVTT");
  EXPECT_EQ(header, json::dump(result["previewHeader"]));
  const std::size_t start = (8 + h + 3) / 4 * 4;
  ASSERT_EQ(container->size(), start + 108);
  for (std::size_t i = 8 + h; i < start; ++i) EXPECT_EQ((*container)[i], 0);
  auto data = base64::decode(result["previewData"].get<std::string>());
  EXPECT_TRUE(std::equal(data->begin(), data->end(), container->begin() + start));
}

TEST(TimetablePreview, SmallestHeadersAndPadding) {
  auto empty = encode_timetable_preview(result_with("[]", 0, 0));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(u32_at(*empty, 4), 32u);  // {"parts":[],"triangleCounts":[]}
  EXPECT_EQ(empty->size(), 40u);

  json::Json longer = result_with("[]", 0, 0);
  // {"":0,"parts":[],"triangleCounts":[]} is 37 bytes.
  longer["previewHeader"] = parse_json(R"({"parts":[],"triangleCounts":[],"":0})");
  auto odd = encode_timetable_preview(longer);
  ASSERT_TRUE(odd.has_value());
  ASSERT_EQ(u32_at(*odd, 4), 37u);
  EXPECT_EQ(odd->size(), 48u);  // 8 + 37 + 3 zero bytes
  EXPECT_EQ((*odd)[45], 0);
  EXPECT_EQ((*odd)[47], 0);
}

TEST(TimetablePreview, Refusals) {
  struct Case {
    const char* counts;
    std::size_t parts;
    std::size_t bytes;
    const char* failure;  // "" for a pass
  };
  const Case cases[] = {
      {"[0]", 1, 0, "INVALID_TIMETABLE_OUTPUT"},
      {"[10]", 1, 40, "INVALID_TIMETABLE_OUTPUT"},
      {"[9.0]", 1, 36, "INVALID_TIMETABLE_OUTPUT"},
      {"[-9]", 1, 36, "INVALID_TIMETABLE_OUTPUT"},
      {"[\"9\"]", 1, 36, "INVALID_TIMETABLE_OUTPUT"},
      {"[9]", 2, 36, "INVALID_TIMETABLE_OUTPUT"},
      {"[9]", 1, 35, "INVALID_TIMETABLE_OUTPUT"},
      {"[9]", 1, 37, "INVALID_TIMETABLE_OUTPUT"},
      {"[9000009]", 1, 0, "INVALID_TIMETABLE_OUTPUT"},
      {"[4500000, 4500009]", 2, 0, "TOO_MANY_TRIANGLES"},
      {"{}", 0, 0, "INVALID_TIMETABLE_OUTPUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    auto container = encode_timetable_preview(result_with(c.counts, c.parts, c.bytes));
    ASSERT_FALSE(container.has_value());
    EXPECT_EQ(container.error(), c.failure);
  }
  // Float data is always a multiple of 3 bytes, so a Base64 text that
  // needs padding is the wrong length anyway; without it, it does not decode.
  json::Json unpadded = result_with("[9]", 1, 37);
  std::string data = unpadded["previewData"];
  ASSERT_EQ(data.back(), '=');
  while (data.back() == '=') data.pop_back();
  unpadded["previewData"] = data;
  EXPECT_EQ(encode_timetable_preview(unpadded).error(), "INVALID_TIMETABLE_OUTPUT");
  json::Json no_data = result_with("[9]", 1, 36);
  no_data["previewData"] = 5;
  EXPECT_EQ(encode_timetable_preview(no_data).error(), "INVALID_TIMETABLE_OUTPUT");
  EXPECT_EQ(encode_timetable_preview(json::Json::array()).error(), "INVALID_TIMETABLE_OUTPUT");
  json::Json too_long = result_with("[9]", 1, 36);
  too_long["previewData"] = std::string(kMaxPreviewDataText + 1, 'A');
  EXPECT_EQ(encode_timetable_preview(too_long).error(), "TOO_MANY_TRIANGLES");
}

TEST(TimetablePreview, LargestCountAndHeaderBound) {
  auto largest = encode_timetable_preview(result_with("[9000000]", 1, 36'000'000));
  ASSERT_TRUE(largest.has_value());
  // Non-finite floats travel unchanged.
  json::Json nan = result_with("[9]", 1, 0);
  std::vector<std::uint8_t> floats(36, 0xff);
  nan["previewData"] = base64::encode(floats);
  auto copied = encode_timetable_preview(nan);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->back(), 0xff);

  // {"parts":[],"triangleCounts":[],"x":"…"} is 39 bytes plus the text.
  json::Json header = result_with("[]", 0, 0);
  header["previewHeader"]["x"] = std::string(kMaxPreviewHeader - 39, 'a');
  EXPECT_TRUE(encode_timetable_preview(header).has_value());
  header["previewHeader"]["x"] = std::string(kMaxPreviewHeader - 38, 'a');
  EXPECT_EQ(encode_timetable_preview(header).error(), "INVALID_TIMETABLE_OUTPUT");
}

}  // namespace
}  // namespace brelvo::timetable
