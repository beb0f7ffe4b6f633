#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/uuid.h"

namespace brelvo::uuid {
namespace {

struct FormCase {
  const char* text;
  bool hyphenated;
  bool any_form;
};

const FormCase kForms[] = {
    {"123e4567-e89b-12d3-a456-426614174000", true, true},
    {"123E4567-E89B-12D3-A456-426614174000", true, true},
    {"123e4567-E89B-12d3-a456-426614174000", true, true},
    {"00000000-0000-0000-0000-000000000000", true, true},  // any version and variant
    {"ffffffff-ffff-ffff-ffff-ffffffffffff", true, true},
    {"123e4567e89b12d3a456426614174000", false, true},
    {"{123e4567-e89b-12d3-a456-426614174000}", false, true},
    {"urn:uuid:123e4567-e89b-12d3-a456-426614174000", false, true},
    {"URN:UUID:123e4567-e89b-12d3-a456-426614174000", false, true},
    {"Urn:Uuid:123E4567-E89B-12D3-A456-426614174000", false, true},
    // Refused everywhere.
    {"", false, false},
    {"abc", false, false},
    {"123e4567-e89b-12d3-a456-42661417400", false, false},    // 35 characters
    {"123e4567-e89b-12d3-a456-4266141740000", false, false},  // 37 characters
    {"123e4567-e89b-12d3-a456-42661417400g", false, false},   // not hexadecimal
    {"123e4567e-89b-12d3-a456-426614174000", false, false},   // hyphen misplaced
    {"123e4567-e89b-12d3-a456_426614174000", false, false},
    {"123e4567-e89b-12d3a-456-426614174000", false, false},
    {" 123e4567-e89b-12d3-a456-42661417400", false, false},
    {"{123e4567-e89b-12d3-a456-426614174000", false, false},
    {"123e4567-e89b-12d3-a456-426614174000}", false, false},
    {"(123e4567-e89b-12d3-a456-426614174000)", false, false},
    {"{123e4567e89b12d3a456426614174000}", false, false},  // braces need hyphens
    {"urn:uuid:123e4567e89b12d3a456426614174000", false, false},
    {"uuid:123e4567-e89b-12d3-a456-426614174000", false, false},
    {"urn:uuid:{123e4567-e89b-12d3-a456-426614174000}", false, false},
    {"123e4567e89b12d3a45642661417400", false, false},  // 31 digits
    {"123e4567-e89b-12d3-a456-4266141740\xC3\xA9", false, false},
    {"+23e4567-e89b-12d3-a456-426614174000", false, false},
};

TEST(Uuid, FormChecks) {
  for (const auto& c : kForms) {
    EXPECT_EQ(is_hyphenated(c.text), c.hyphenated) << c.text;
    EXPECT_EQ(is_uuid_text(c.text), c.any_form) << c.text;
    EXPECT_EQ(parse(c.text).has_value(), c.any_form) << c.text;
  }
}

TEST(Uuid, EveryFormParsesToTheSameBytes) {
  const std::string canonical = "123e4567-e89b-12d3-a456-426614174000";
  const char* forms[] = {"123E4567-E89B-12D3-A456-426614174000", "123e4567e89b12d3a456426614174000",
                         "{123e4567-e89b-12d3-a456-426614174000}",
                         "urn:uuid:123E4567-e89b-12d3-a456-426614174000"};
  auto expected = parse(canonical);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->bytes[0], 0x12);
  EXPECT_EQ(expected->bytes[15], 0x00);
  EXPECT_EQ(expected->bytes[6], 0x12);
  EXPECT_EQ(to_string(*expected), canonical);
  for (const char* form : forms) {
    auto parsed = parse(form);
    ASSERT_TRUE(parsed) << form;
    EXPECT_EQ(*parsed, *expected) << form;
  }
}

TEST(Uuid, RandomVersion4IsLowerCaseHyphenatedAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto text = random_v4_text();
    ASSERT_TRUE(text) << text.error();
    ASSERT_EQ(text->size(), 36u);
    EXPECT_TRUE(is_hyphenated(*text));
    EXPECT_EQ(text->find_first_of("ABCDEF"), std::string::npos) << *text;
    EXPECT_EQ((*text)[14], '4') << *text;                                 // version
    EXPECT_NE(std::string("89ab").find((*text)[19]), std::string::npos);  // variant
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace brelvo::uuid
