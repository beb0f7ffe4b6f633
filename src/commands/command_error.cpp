#include "commands/command_error.h"

#include "common/json.h"
#include "common/unicode.h"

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

// Failure texts may echo the caller's input (a command name, an argument
// key, a file name), which need not be UTF-8; the page must always get a
// JSON text it can read.
std::string failure_json(const CommandFailure& failure) {
  if (const auto* error = std::get_if<CommandError>(&failure)) {
    if (unicode::is_valid_utf8(error->code) && unicode::is_valid_utf8(error->message)) {
      return to_json(*error);
    }
    return to_json(
        CommandError{unicode::to_utf8_lossy(error->code), unicode::to_utf8_lossy(error->message)});
  }
  std::string out;
  json::append_quoted(out, unicode::to_utf8_lossy(std::get<std::string>(failure)));
  return out;
}

}  // namespace brelvo
