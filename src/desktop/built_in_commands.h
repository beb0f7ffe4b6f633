// The shell's own built-in commands that the page uses ("plugin:" group "|"
// command): the program version and the other application queries,
// closing a resource handle, and restarting the program. Admission is the
// caller's business (desktop/permissions.h); a granted command that this
// shell does not provide answers a failure saying so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "desktop/app_config.h"

namespace brelvo::desktop {

// Handles that the page holds by number (the updater's update and
// downloaded-bytes handles); "plugin:resources|close" drops one.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource);
  // False when no resource has that id.
  bool close(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
};

struct BuiltInHooks {
  std::function<void()> restart;  // ends the event loop and starts the program again
  std::string toolkit_version;    // of the web view
};

class BuiltInCommands {
 public:
  BuiltInCommands(const AppContext& context, BuiltInHooks hooks)
      : context_(&context), hooks_(std::move(hooks)) {}

  // Runs an admitted built-in command on the calling (the delivering) thread.
  CommandOutcome run(const CommandInput& input);

  ResourceTable& resources() { return resources_; }

 private:
  const AppContext* context_;
  BuiltInHooks hooks_;
  ResourceTable resources_;
};

// "Command <name> is not available in this shell"
std::string built_in_unavailable_text(std::string_view name);

}  // namespace brelvo::desktop
