// Golden layouts: one table, read here and by the geometry program's tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "timetable/timetable_layout.h"
#include "timetable_fixtures.h"

namespace brelvo::timetable {
namespace {

using testing::parse_json;
using testing::settings_with;

json::Json golden_table() {
  std::ifstream in(std::string(BRELVO_SOURCE_DIR) + "/tests/timetable/layout_golden.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

TEST(TimetableLayout, GoldenTable) {
  const json::Json table = golden_table();
  ASSERT_GE(table.size(), 10u);
  for (const auto& row : table) {
    SCOPED_TRACE(row["name"].get<std::string>());
    auto layout = layout_timetable(settings_with(row["changes"]));
    if (row.contains("error")) {
      ASSERT_FALSE(layout.has_value());
      EXPECT_EQ(layout.error(), row["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(layout.has_value()) << layout.error();
    // Exact: the program must reach the same bits near the 400 mm limit.
    EXPECT_EQ(layout->W, row["W"].get<double>());
    EXPECT_EQ(layout->H, row["H"].get<double>());
  }
}

TEST(TimetableLayout, NumbersInMessagesAreShortestWithoutExponent) {
  EXPECT_EQ(format_layout_number(31), "31");
  EXPECT_EQ(format_layout_number(10.5), "10.5");
  EXPECT_EQ(format_layout_number(0.1), "0.1");
  EXPECT_EQ(format_layout_number(1e-7), "0.0000001");
  EXPECT_EQ(format_layout_number(-2), "-2");
}

TEST(TimetableLayout, FractionalCountsRoundHalfAwayAndAreLimited) {
  // Outside the request check the layout still rounds and limits.
  auto half = layout_timetable(settings_with(parse_json(R"({"ngay.so": 4.5})")));
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->W, layout_timetable(settings_with(parse_json(R"({"ngay.so": 5})")))->W);
  auto many = layout_timetable(settings_with(parse_json(R"({"ngay.so": 30})")));
  EXPECT_EQ(many->W, layout_timetable(settings_with(parse_json(R"({"ngay.so": 7})")))->W);
}

TEST(TimetableLayout, NumberMemberReadsEveryKindAndDefaultsToZero) {
  const json::Json v = parse_json(R"({"a": 3, "b": -2, "c": 2.5, "d": "4"})");
  EXPECT_EQ(number_member(v, "a"), 3);
  EXPECT_EQ(number_member(v, "b"), -2);
  EXPECT_EQ(number_member(v, "c"), 2.5);
  EXPECT_EQ(number_member(v, "d"), 0);
  EXPECT_EQ(number_member(v, "e"), 0);
  EXPECT_EQ(number_member(json::Json::array(), "a"), 0);
}

}  // namespace
}  // namespace brelvo::timetable
