// The command gate and the dispatcher. main_window_guard admits calls from
// the web view labelled "main" only; command_dispatcher matches the name
// against the command table and runs a "now" command on the calling thread
// or starts a task on the runtime. deliver_call is the shell's whole
// command handler: gate, dispatcher, and the not-found answer for a name
// the table does not know.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/call.h"
#include "commands/command.h"
#include "commands/managed_states.h"
#include "runtime/runtime.h"

namespace brelvo {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kOtherWindowRefusal =
    "Cửa sổ ngoài không được truy cập dữ liệu thiết kế.";

// "Command " + name + " not found"
std::string command_not_found_text(std::string_view name);

class CommandDispatcher {
 public:
  // The runtime must outlive the dispatcher's use; tasks keep the table
  // and the states alive on their own.
  CommandDispatcher(CommandTable table, std::shared_ptr<const ManagedStates> states,
                    runtime::Runtime& runtime)
      : table_(std::move(table)), context_(std::move(states), runtime) {}

  const CommandTable& table() const { return table_; }
  const CommandContext& context() const { return context_; }

  // False, with the call left untouched, for a name not in the table;
  // otherwise the call is taken over and answered (now or later).
  bool dispatch(Call& call);

 private:
  CommandTable table_;
  CommandContext context_;
};

// The gate: a call from any web view but "main" is answered with
// kOtherWindowRefusal whatever its name; handled is then true.
bool main_window_guard(CommandDispatcher& dispatcher, Call& call);

bool command_dispatcher(CommandDispatcher& dispatcher, Call& call);

// Every call is answered exactly once by the time the command ends.
void deliver_call(CommandDispatcher& dispatcher, Call call);

}  // namespace brelvo
