#include "commands/command_error.h"

#include "common/json.h"

namespace brelvo {

CommandError command_error(std::string_view code, std::string_view message) {
  return CommandError{std::string(code), std::string(message)};
}

CommandError command_error_with_message(std::string_view code, std::string message) {
  return CommandError{std::string(code), std::move(message)};
}

CommandError command_error_from(std::string_view code, const std::error_code& error) {
  return CommandError{std::string(code), error.message()};
}

CommandError command_error_from(std::string_view code, const std::exception& error) {
  return CommandError{std::string(code), error.what()};
}

CommandError command_error_from(std::string_view code, std::string_view error_text) {
  return CommandError{std::string(code), std::string(error_text)};
}

std::string make_message(std::string_view message) {
  return std::string(message);
}

std::string to_json(const CommandError& error) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .key("code")
      .string(error.code)
      .key("message")
      .string(error.message)
      .end_object();
  return out;
}

std::string failure_json(const CommandFailure& failure) {
  if (const auto* error = std::get_if<CommandError>(&failure)) return to_json(*error);
  std::string out;
  json::append_quoted(out, std::get<std::string>(failure));
  return out;
}

}  // namespace brelvo
