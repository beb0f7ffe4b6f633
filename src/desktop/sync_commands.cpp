#include "desktop/sync_commands.h"

#include <sys/stat.h>

#include <cstdio>

#include "commands/command_table.h"
#include "desktop/file_command_support.h"
#include "platform/token_protection.h"
#include "platform/url_opener.h"
#include "storage/associations.h"
#include "storage/export_files.h"
#include "storage/journal.h"
#include "storage/regular_file.h"
#include "storage/validation.h"

namespace brelvo {

namespace {

using desktop::kInvalidInput;
using desktop::kReadFailed;
using desktop::kWriteFailed;

bool token_length_ok(const std::string& token) {
  return token.size() >= kMinTokenBytes && token.size() <= kMaxTokenBytes;
}

std::filesystem::path connection_path(const NativeState& native) {
  return native.data_dir / kConnectionFile;
}

CommandError stored_invalid() {
  return command_error(kInvalidInput, kStoredConnectionInvalid);
}

Expected<std::optional<std::string>, CommandError> read_connection_file(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>();
  auto unreadable = [] { return unexpected(command_error(kReadFailed, kConnectionUnreadable)); };
  auto file = storage::StoredFile::open(path, storage::FollowLinks::Yes);
  if (!file || !file->is_regular()) return unreadable();
  // One byte past the limit tells an oversized file from one at the limit.
  auto text = file->read_text(kMaxConnectionFileBytes + 1);
  if (!text) return unreadable();
  if (text->size() > kMaxConnectionFileBytes) {
    return unexpected(command_error(kInvalidInput, kConnectionTooLarge));
  }
  return std::optional<std::string>(std::move(text).value());
}

// The key store's failure as the user reads it: its own text for a key
// store that is closed or silent, and for a sealed token it cannot open.
CommandError load_failure(const platform::ProtectionFailure& failure) {
  std::fprintf(stderr, "Service connection not read: %s\n", failure.detail.c_str());
  switch (failure.fault) {
    case platform::ProtectionFault::KeyStoreUnavailable:
      return command_error(kReadFailed, kKeyStoreClosedOnLoad);
    case platform::ProtectionFault::KeyStoreTimedOut:
      return command_error(kReadFailed, kKeyStoreSilentOnLoad);
    case platform::ProtectionFault::NoKey:
    case platform::ProtectionFault::DoesNotOpen:
      return command_error(kInvalidInput, kStoredKeyGone);
    case platform::ProtectionFault::Malformed:
      break;
  }
  return stored_invalid();
}

CommandError save_failure(const platform::ProtectionFailure& failure) {
  // The reason names the key store, never the token.
  std::fprintf(stderr, "Service connection not saved: %s\n", failure.detail.c_str());
  return command_error(kWriteFailed, failure.fault == platform::ProtectionFault::KeyStoreTimedOut
                                         ? kKeyStoreSilentOnSave
                                         : kKeyStoreClosedOnSave);
}

CommandOutcome load_connection(const std::filesystem::path& path) {
  BRELVO_TRY(auto text, read_connection_file(path));
  if (!text) return CommandReply::null();
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return unexpected(stored_invalid());
  auto token_member = value->find("token");
  if (token_member == value->end() || !token_member->is_string()) {
    return unexpected(stored_invalid());
  }
  auto token = platform::token_protector()->unprotect(token_member->get<std::string>());
  if (!token) return unexpected(load_failure(token.error()));
  if (!token_length_ok(*token)) return unexpected(stored_invalid());
  (*value)["token"] = std::move(*token);
  (*value)["url"] = std::string(kBuiltInServiceAddress);
  return CommandReply::value(*value);
}

// Both connection commands first wait for the shell's own save at start,
// so that the page finds the connection it saved and a save of the
// page's own comes after it.
TaskStep load_service_connection(const CommandContext& context, CommandInput) {
  auto native = context.shared_state<NativeState>();
  if (!native) return unexpected(desktop::project_state_unavailable());
  return TaskStep::blocking(interrupted_failure(find_command_spec("load_service_connection")),
                            [native = std::move(native)]() -> CommandOutcome {
                              native->connection_at_start.wait();
                              return load_connection(connection_path(*native));
                            });
}

CommandOutcome forget_connection(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return CommandReply::null();
  std::error_code error;
  if (!std::filesystem::remove(path, error) || error) {
    return unexpected(desktop::project_state_unavailable());
  }
  return CommandReply::null();
}

}  // namespace

// The token is sealed before the write lock is taken, so that a slow key
// store never holds up the commands that save projects.
CommandOutcome save_service_connection_now(NativeState& native,
                                           const std::optional<json::Json>& connection) {
  const std::filesystem::path path = connection_path(native);
  if (!connection) {
    BRELVO_TRY(auto written, desktop::take_write_lock(native));
    return forget_connection(path);
  }
  const json::Json& value = *connection;
  auto member = [&](const char* key) -> const std::string* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* url = member("url");
  const std::string* token = member("token");
  if (url == nullptr || *url != kBuiltInServiceAddress || token == nullptr ||
      !token_length_ok(*token)) {
    return unexpected(command_error(kInvalidInput, kConnectionInvalid));
  }
  auto sealed = platform::token_protector()->protect(*token);
  if (!sealed) return unexpected(save_failure(sealed.error()));
  std::string bytes;
  json::Writer(bytes)
      .begin_object()
      .key("token")
      .string(*sealed)
      .key("url")
      .string(kBuiltInServiceAddress)
      .end_object();
  BRELVO_TRY(auto written, desktop::take_write_lock(native));
  BRELVO_CHECK(storage::write_export_file(path, bytes, kConnectionFileMode));
  return CommandReply::null();
}

namespace {

TaskStep save_service_connection(const CommandContext& context, CommandInput input) {
  BRELVO_TRY(std::optional<json::Json> connection,
             input.arguments().optional<json::Any>("connection"));
  auto native = context.shared_state<NativeState>();
  if (!native) return unexpected(desktop::project_state_unavailable());
  return TaskStep::blocking(
      interrupted_failure(find_command_spec("save_service_connection")),
      [native = std::move(native), connection = std::move(connection)]() -> CommandOutcome {
        native->connection_at_start.wait();
        return save_service_connection_now(*native, connection);
      });
}

CommandOutcome open_publisher_website(const CommandContext&, const CommandInput&) {
  if (!platform::open_url(kPublisherWebsite)) return unexpected(std::string(kWebsiteFailed));
  return CommandReply::null();
}

CommandOutcome local_timetable_available(const CommandContext&, const CommandInput&) {
  return CommandReply::json_text("true");
}

CommandOutcome accept_open_project(const CommandContext& context, const CommandInput& input) {
  BRELVO_TRY(json::Json project, input.arguments().required<json::Any>("project"));
  BRELVO_TRY(json::Json validated, storage::validate_text_keychain_project(project));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  BRELVO_TRY(auto associations, desktop::take_associations(*native));
  BRELVO_CHECK(storage::accept_open_project(*associations, validated));
  return CommandReply::null();
}

CommandOutcome recover_projects(const CommandContext& context, const CommandInput&) {
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  BRELVO_CHECK(storage::ensure_journal_dir(native->data_dir));
  BRELVO_TRY(auto projects, storage::recover_projects(native->data_dir));
  json::Json list = json::Json::array();
  for (auto& project : projects) list.push_back(std::move(project));
  return CommandReply::value(list);
}

}  // namespace

void register_sync_commands(CommandRegistry& registry) {
  registry.add_now("recover_projects", recover_projects);
  registry.add_now("accept_open_project", accept_open_project);
  registry.add_task("load_service_connection", load_service_connection);
  registry.add_task("save_service_connection", save_service_connection);
  registry.add_now("open_publisher_website", open_publisher_website);
  registry.add_now("local_timetable_available", local_timetable_available);
}

}  // namespace brelvo
