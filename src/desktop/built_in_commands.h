// The shell's own built-in commands that the page uses ("plugin:" group "|"
// command): the program version and the other application queries,
// closing a resource handle, the self-updater (check, download, install,
// download and install, with download progress sent to the page's
// channel) and restarting the program. Admission is the caller's business
// (desktop/permissions.h); a granted command that this shell does not
// provide answers a failure saying so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>

#include "commands/command.h"
#include "desktop/app_config.h"
#include "runtime/unique_function.h"
#include "updater/updater.h"

namespace brelvo::desktop {

// Handles that the page holds by number (the updater's update and
// downloaded-bytes handles); "plugin:resources|close" drops one.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource) {
    return add_as(std::move(resource), typeid(void));
  }
  template <class T>
  std::uint32_t add_typed(std::shared_ptr<T> resource) {
    return add_as(std::static_pointer_cast<void>(std::move(resource)), typeid(T));
  }
  // nullptr when no resource of that type has that id.
  template <class T>
  std::shared_ptr<T> find(std::uint32_t id) const {
    return std::static_pointer_cast<T>(find_as(id, typeid(T)));
  }
  // False when no resource has that id.
  bool close(std::uint32_t id);
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<void> resource;
    const std::type_info* type;
  };
  std::uint32_t add_as(std::shared_ptr<void> resource, const std::type_info& type);
  std::shared_ptr<void> find_as(std::uint32_t id, const std::type_info& type) const;

  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Entry> resources_;
};

using BackgroundJob = runtime::UniqueFunction<void()>;
using BuiltInDone = runtime::UniqueFunction<void(CommandOutcome)>;

struct BuiltInHooks {
  std::function<void()> restart;  // ends the event loop and starts the program again
  std::string toolkit_version;    // of the web view
  // The self-updater; without it its commands are not available.
  std::shared_ptr<const updater::Updater> updater = {};
  // Sends one message (JSON text) to the page's channel of that id; may be
  // called from any thread, messages of one channel arrive in order.
  std::function<void(std::uint32_t channel, std::string message)> send_to_channel = {};
  // Runs a slow command off the delivering thread; false when it cannot.
  // Without it slow commands run where they are delivered.
  std::function<bool(BackgroundJob job)> run_in_background = {};
};

class BuiltInCommands {
 public:
  BuiltInCommands(const AppContext& context, BuiltInHooks hooks)
      : context_(&context), hooks_(std::move(hooks)) {}

  // Runs an admitted built-in command on the calling (the delivering) thread.
  CommandOutcome run(const CommandInput& input);

  // Answers through `done`: at once, or for the updater's network and
  // install work later from the background hook's thread.
  void run_async(CommandInput input, BuiltInDone done);

  ResourceTable& resources() { return resources_; }
  // Set before the first call is delivered.
  BuiltInHooks& hooks() { return hooks_; }

 private:
  CommandOutcome run_updater(const CommandInput& input);
  CommandOutcome check_update(const json::Arguments& args);
  Expected<std::shared_ptr<std::vector<std::uint8_t>>, CommandFailure> download_update(
      const json::Arguments& args);
  CommandOutcome install_update(const std::vector<std::uint8_t>& package);

  const AppContext* context_;
  BuiltInHooks hooks_;
  ResourceTable resources_;
  // One install per process: a second would remove the folder that the
  // running program still uses.
  std::mutex install_mutex_;
  bool installed_ = false;
};

// The page's progress channel argument: "__CHANNEL__:<id>" or the id.
Expected<std::uint32_t, std::string> channel_id(const json::Json& value);

// "Command <name> is not available in this shell"
std::string built_in_unavailable_text(std::string_view name);

}  // namespace brelvo::desktop
