/*
 * Answers the page's built-in commands by name. The updater's steps are separate calls linked
 * through `ResourceTable`: a check stores the manifest and returns its number, a download looks
 * that up and stores the bytes under a new number, and an install reads those bytes. `run_async`
 * moves updater commands to the background hook when there is one and answers the others on the
 * calling thread. The table and the install state have their own mutexes, since these calls may
 * overlap.
 */
#include "desktop/built_in_commands.h"

#include <charconv>

namespace brelvo::desktop {

namespace {

// What the page holds between a check and an install.
struct FoundUpdate {
  updater::UpdateManifest manifest;
};
// A type separate from `FoundUpdate` matters, because the table compares types on lookup: an
// update's number sent as `bytesRid` finds nothing.
struct DownloadedPackage {
  std::vector<std::uint8_t> bytes;
};

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr long kPageCheckTimeoutMs = 15000;

Unexpected<CommandFailure> failure(std::string text) {
  return unexpected(CommandFailure(std::move(text)));
}

// The manifest's raw text is parsed again so that the page receives a JSON value instead of a
// string; text that does not parse becomes null, as does an empty date.
json::Json update_json(std::uint32_t rid, const SemanticVersion& current,
                       const updater::UpdateManifest& manifest) {
  json::Json raw = json::parse(manifest.raw_json).value_or(json::Json(nullptr));
  return {{"rid", rid},
          {"currentVersion", to_string(current)},
          {"version", manifest.version_text},
          {"date", manifest.pub_date.empty() ? json::Json(nullptr) : json::Json(manifest.pub_date)},
          {"body", manifest.notes},
          {"rawJson", raw}};
}

}  // namespace

// Numbers start at 1, and closing an entry does not turn the counter back, so a closed number does
// not pass to the next resource. Keeping the address of `type` is sound because `typeid` objects
// live until the program ends.
std::uint32_t ResourceTable::add_as(std::shared_ptr<void> resource, const std::type_info& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t id = next_id_++;
  resources_.emplace(id, Entry{std::move(resource), &type});
  return id;
}

// Compares the `type_info` objects, not their addresses, which may differ for one type. The
// returned pointer shares ownership, so a resource in use survives a `close` from another thread.
std::shared_ptr<void> ResourceTable::find_as(std::uint32_t id, const std::type_info& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = resources_.find(id);
  if (found == resources_.end() || *found->second.type != type) return nullptr;
  return found->second.resource;
}

// If the table held the last reference, the resource is destroyed under the lock, so its
// destructor must not call back into the table.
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

// Takes 7, "7" and "__CHANNEL__:7" alike as channel 7. Negative numbers, fractions, values above
// 32 bits and trailing characters are refused.
Expected<std::uint32_t, std::string> channel_id(const json::Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) {
    return value.get<std::uint32_t>();
  }
  if (value.is_string()) {
    // `get_ref` lets the view point into `value` itself; a view of a temporary copy would dangle.
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with(kChannelPrefix)) text.remove_prefix(kChannelPrefix.size());
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return id;
  }
  return unexpected(std::string("onEvent is not a channel"));
}

// Exact names are tried first, then the updater's prefix; a name that matches nothing gets a
// failure reply, not an exception.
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
    // Calling an empty `std::function` would throw, so a missing hook is answered as an
    // unavailable command.
    if (!hooks_.restart) return unexpected(CommandFailure(built_in_unavailable_text(name)));
    hooks_.restart();
    return CommandReply::null();
  }
  if (name.starts_with("plugin:updater|")) return run_updater(input);
  return unexpected(CommandFailure(built_in_unavailable_text(name)));
}

// Without a background hook, updater commands also run here and block the caller until they
// finish.
void BuiltInCommands::run_async(CommandInput input, BuiltInDone done) {
  if (!input.name.starts_with("plugin:updater|") || !hooks_.run_in_background) {
    done(run(input));
    return;
  }
  // The job is handed over whole; when the hook refuses it, it comes back
  // through `refused` so that the call is still answered exactly once.
  auto shared_done = std::make_shared<BuiltInDone>(std::move(done));
  auto shared_input = std::make_shared<CommandInput>(std::move(input));
  // The job captures `this`, so this object must outlive it. A hook that returns false must not
  // have run the job, or `done` would be called twice.
  bool started = hooks_.run_in_background(
      [this, shared_input, shared_done]() mutable { (*shared_done)(run(*shared_input)); });
  if (!started) (*shared_done)(failure("Không chạy được lệnh cập nhật lúc này."));
}

CommandOutcome BuiltInCommands::run_updater(const CommandInput& input) {
  const std::string& name = input.name;
  // The one null check for the updater: the three helpers below dereference it untested and must
  // be reached through here.
  if (!hooks_.updater) return failure(built_in_unavailable_text(name));
  json::Arguments args = input.arguments();
  if (name == "plugin:updater|check") return check_update(args);
  if (name == "plugin:updater|download") {
    auto package = download_update(args);
    if (!package) return unexpected(std::move(package).error());
    // The outer `*` pair opens the `Expected` and the shared pointer, so the bytes are moved into
    // the table's entry, not copied.
    auto held = std::make_shared<DownloadedPackage>(DownloadedPackage{std::move(**package)});
    return CommandReply::value(resources_.add_typed(std::move(held)));
  }
  if (name == "plugin:updater|install") {
    auto bytes_rid = args.required<json::U32>("bytesRid");
    if (!bytes_rid) return unexpected(CommandFailure(std::move(bytes_rid).error()));
    // This shared pointer keeps the bytes alive during the install even if the page closes the
    // number. The entry itself stays in the table until it is closed.
    auto package = resources_.find<DownloadedPackage>(*bytes_rid);
    if (!package) return failure("resource id " + std::to_string(*bytes_rid) + " is invalid");
    return install_update(package->bytes);
  }
  // Here the bytes never enter the table; they are freed when this call ends.
  if (name == "plugin:updater|download_and_install") {
    auto package = download_update(args);
    if (!package) return unexpected(std::move(package).error());
    return install_update(**package);
  }
  return failure(built_in_unavailable_text(name));
}

CommandOutcome BuiltInCommands::check_update(const json::Arguments& args) {
  auto timeout = args.optional<json::U64>("timeout");
  if (!timeout) return unexpected(CommandFailure(std::move(timeout).error()));
  // A missing timeout gives 15000 and 900000 is cut to 600000. The cap comes before the cast, so a
  // huge 64-bit value cannot overflow `long`.
  long timeout_ms = timeout->has_value()
                        ? static_cast<long>(std::min<std::uint64_t>(**timeout, 600000))
                        : kPageCheckTimeoutMs;
  // The result has two levels: an error is a failed check, while an empty value means no update
  // and is answered with null.
  auto found = hooks_.updater->check(timeout_ms);
  if (!found) return failure(std::move(found).error());
  if (!found->has_value()) return CommandReply::null();
  auto held = std::make_shared<FoundUpdate>(FoundUpdate{std::move(**found)});
  // `held` is copied, not moved, because its manifest is read again for the reply.
  std::uint32_t rid = resources_.add_typed(held);
  return CommandReply::value(
      update_json(rid, hooks_.updater->settings().current_version, held->manifest));
}

// Returns the bytes without storing them, since one caller keeps them in the table and the other
// installs them at once. A bad number or channel fails before the download starts.
Expected<std::shared_ptr<std::vector<std::uint8_t>>, CommandFailure>
BuiltInCommands::download_update(const json::Arguments& args) {
  auto rid = args.required<json::U32>("rid");
  if (!rid) return unexpected(CommandFailure(std::move(rid).error()));
  // Shares ownership of the manifest, so closing the number during a long download does not pull
  // it away.
  auto update = resources_.find<FoundUpdate>(*rid);
  if (!update) return failure("resource id " + std::to_string(*rid) + " is invalid");
  auto channel_value = args.optional<json::Any>("onEvent");
  if (!channel_value) return unexpected(CommandFailure(std::move(channel_value).error()));
  std::optional<std::uint32_t> channel;
  if (channel_value->has_value()) {
    auto id = channel_id(**channel_value);
    if (!id) return failure(std::move(id).error());
    channel = *id;
  }
  updater::DownloadListener listener;
  // Without a channel or a hook the listener stays empty and the download runs without progress
  // messages.
  if (channel && hooks_.send_to_channel) {
    listener = [this, id = *channel](const updater::DownloadEvent& event) {
      hooks_.send_to_channel(id, updater::download_event_json(event));
    };
  }
  auto package = hooks_.updater->download(update->manifest, listener);
  if (!package) return failure(std::move(package).error());
  return std::make_shared<std::vector<std::uint8_t>>(std::move(package).value());
}

CommandOutcome BuiltInCommands::install_update(const std::vector<std::uint8_t>& package) {
  // The lock is held through the whole install, so a second call waits and then sees `installed_`.
  // A failed install leaves the flag false, and the page may try again.
  std::lock_guard<std::mutex> lock(install_mutex_);
  if (installed_) return failure("Bản cập nhật đã được cài; hãy khởi động lại Brelvo.");
  Status installed = hooks_.updater->install(package);
  if (!installed) return failure(installed.error());
  installed_ = true;
  return CommandReply::null();
}

}  // namespace brelvo::desktop
