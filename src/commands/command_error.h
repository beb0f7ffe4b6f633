// Failure values of commands. A command fails either with a `CommandError`
// (a code a program can test and a Vietnamese message a person can read,
// sent as {"code":...,"message":...}) or with a bare text sent as a JSON
// string. `CommandFailure` holds either form.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "common/expected.h"

namespace brelvo {

struct CommandError {
  std::string code;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

// Copies both texts.
CommandError command_error(std::string_view code, std::string_view message);
// Takes over a message built at run time.
CommandError command_error_with_message(std::string_view code, std::string message);
// The message is the error's one-line display text.
CommandError command_error_from(std::string_view code, const std::error_code& error);
CommandError command_error_from(std::string_view code, const std::exception& error);
CommandError command_error_from(std::string_view code, std::string_view error_text);

// The failure value of a builder command: an owned copy of the message.
std::string make_message(std::string_view message);
template <class T = void>
Expected<T> fail_with_message(std::string_view message) {
  return unexpected(make_message(message));
}

// {"code":"...","message":"..."}
std::string to_json(const CommandError& error);

// One of the two failure forms, as the shell answers it.
using CommandFailure = std::variant<CommandError, std::string>;
std::string failure_json(const CommandFailure& failure);

}  // namespace brelvo
