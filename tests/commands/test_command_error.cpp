/*
 * Checks the two JSON shapes a failed command can take: an object with a code and a message, or a
 * bare JSON string.
 */
#include <gtest/gtest.h>

#include "commands/command_error.h"

namespace brelvo {
namespace {

TEST(CommandError, WireFormsOfBothFailureKinds) {
  EXPECT_EQ(to_json(command_error("INVALID_INPUT", "Thiếu hash tài nguyên")),
            R"({"code":"INVALID_INPUT","message":"Thiếu hash tài nguyên"})");
  EXPECT_EQ(to_json(command_error_from("READ_FAILED", std::string_view(""))),
            R"({"code":"READ_FAILED","message":""})");
  EXPECT_EQ(failure_json(CommandFailure(make_message("Bộ dựng Maker đang bận."))),
            "\"Bộ dựng Maker đang bận.\"");
  auto failed = fail_with_message<int>("Đã hủy dựng Maker.");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Đã hủy dựng Maker.");
  // The text of a system error depends on the platform, so the message is only checked for not
  // being empty.
  auto io = command_error_from("WRITE_FAILED", std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(io.code, "WRITE_FAILED");
  EXPECT_FALSE(io.message.empty());
}

}  // namespace
}  // namespace brelvo
