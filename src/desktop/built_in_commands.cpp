#include "desktop/built_in_commands.h"

namespace brelvo::desktop {

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::close(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return resources_.erase(id) > 0;
}

std::size_t ResourceTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resources_.size();
}

std::string built_in_unavailable_text(std::string_view name) {
  return "Command " + std::string(name) + " is not available in this shell";
}

CommandOutcome BuiltInCommands::run(const CommandInput& input) {
  const std::string& name = input.name;
  const AppContext& context = *context_;
  if (name == "plugin:app|version") return CommandReply::value(to_string(context.package.version));
  if (name == "plugin:app|name") return CommandReply::value(context.package.name);
  if (name == "plugin:app|identifier") return CommandReply::value(context.config.identifier);
  if (name == "plugin:app|toolkit_version") return CommandReply::value(hooks_.toolkit_version);
  if (name == "plugin:app|supports_multiple_windows") return CommandReply::value(true);
  if (name == "plugin:resources|close") {
    json::Arguments args = input.arguments();
    auto id = args.required<json::U32>("rid");
    if (!id) return unexpected(CommandFailure(std::move(id).error()));
    if (!resources_.close(*id)) {
      return unexpected(CommandFailure("resource id " + std::to_string(*id) + " is invalid"));
    }
    return CommandReply::null();
  }
  if (name == "plugin:process|restart") {
    if (!hooks_.restart) return unexpected(CommandFailure(built_in_unavailable_text(name)));
    hooks_.restart();
    return CommandReply::null();
  }
  return unexpected(CommandFailure(built_in_unavailable_text(name)));
}

}  // namespace brelvo::desktop
