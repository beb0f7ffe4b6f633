// The program's 38 commands: for each its exact name, whether it runs at
// once on the delivering thread ("now") or as a task of the asynchronous
// runtime, and the form of its failures (a CommandError or a bare text).
// Lookup is an exact, case-sensitive match that allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace brelvo {

enum class RunMode { Now, Task };

enum class FailureForm {
  CommandError,  // {"code":...,"message":...}
  BareText,      // a JSON string
  None,          // the command cannot fail
};

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  FailureForm form;
  // For CommandError commands: the code of failures the command answers
  // before any of its own work (not available, interrupted).
  std::string_view code;
  // The message of an interrupted call when the command has a fixed one;
  // empty for the generic "Lệnh <name> bị gián đoạn.".
  std::string_view interrupted = {};
};

inline constexpr std::size_t kCommandCount = 38;

// The table, in its documented order.
std::span<const CommandSpec, kCommandCount> command_specs();

// The command named exactly `name`, or nullptr.
const CommandSpec* find_command_spec(std::string_view name);

// Position of a spec within command_specs().
std::size_t command_index(const CommandSpec& spec);

std::string_view run_mode_name(RunMode mode);  // "now" or "task"

}  // namespace brelvo
