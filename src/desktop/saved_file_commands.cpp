#include "desktop/saved_file_commands.h"

#include "common/base64.h"
#include "common/unicode.h"
#include "desktop/file_command_support.h"
#include "native_maker/binary_stl.h"
#include "storage/atomic_writer.h"
#include "storage/export_files.h"

namespace brelvo {

namespace {

using desktop::kInvalidInput;
using desktop::kWriteFailed;

bool printable_ascii_or_tab(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

CommandError bytes_out_of_range() {
  return command_error(kInvalidInput, kArtifactSizeInvalid);
}

bool size_in_range(std::size_t size) {
  return size >= 1 && size <= storage::kMaxExportBytes;
}

std::string extension_as_written(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// The save body: dialog without a lock, then the write under `write_lock`.
CommandOutcome save_artifact_body(NativeState& native, const std::string& name,
                                  const std::vector<std::uint8_t>& bytes) {
  platform::FileFilter filter{std::string(kArtifactFilterName), {extension_as_written(name)}};
  BRELVO_TRY(auto path, desktop::choose_file_to_save(filter, name, kWriteFailed));
  if (!path) return CommandReply::null();
  BRELVO_TRY(auto written, desktop::take_write_lock(native));
  if (!size_in_range(bytes.size())) return unexpected(bytes_out_of_range());
  BRELVO_CHECK(storage::write_file_atomically(*path, bytes));
  return CommandReply::value(desktop::path_reply_text(*path));
}

TaskStep check_artifact_request(const CommandContext& context, std::string_view command,
                                std::string name, std::vector<std::uint8_t> bytes) {
  BRELVO_TRY(std::string checked, storage::check_export_file_name(name));
  if (!size_in_range(bytes.size())) return unexpected(bytes_out_of_range());
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(interrupted_failure(find_command_spec(command)),
                            [native, name = std::move(checked), bytes = std::move(bytes)]() {
                              return save_artifact_body(*native, name, bytes);
                            });
}

TaskStep save_artifact(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(std::string name, args.required<json::Text>("name"));
  BRELVO_TRY(std::vector<std::uint8_t> bytes, args.required<json::ListOf<json::U8>>("bytes"));
  return check_artifact_request(context, "save_artifact", std::move(name), std::move(bytes));
}

TaskStep save_artifact_binary(const CommandContext& context, CommandInput input) {
  const RawBody* body = input.raw_body();
  // Named arguments can never carry the file: the body's refusal, whatever
  // the header (the channel keeps no headers beside JSON arguments).
  if (body == nullptr) return unexpected(command_error(kInvalidInput, kArtifactBodyInvalid));
  auto name = artifact_name_header(*body);
  if (!name) return unexpected(command_error(kInvalidInput, name.error()));
  if (!size_in_range(body->bytes.size())) {
    return unexpected(command_error(kInvalidInput, kArtifactBodyInvalid));
  }
  // The call owns its body and nobody reads it afterwards: the buffer moves
  // on instead of being copied.
  CommandInput owned = std::move(input);
  std::vector<std::uint8_t> bytes = std::move(std::get<RawBody>(owned.body).bytes);
  return check_artifact_request(context, "save_artifact_binary", std::move(name).value(),
                                std::move(bytes));
}

TaskStep export_local_stl(const CommandContext&, CommandInput input) {
  RawBody* body = std::get_if<RawBody>(&input.body);
  if (body == nullptr || body->bytes.empty() || body->bytes.size() > kStlMaxInputBytes) {
    return unexpected(std::string(kStlBodyInvalid));
  }
  return TaskStep::blocking(std::string(kStlExportInterrupted),
                            [bytes = std::move(body->bytes)]() -> CommandOutcome {
                              auto stl = encode_binary_stl(bytes);
                              if (!stl) return unexpected(std::move(stl).error());
                              return CommandReply::raw(std::move(stl).value());
                            });
}

}  // namespace

Expected<std::string> artifact_name_header(const RawBody& body) {
  const std::string* header = body.header(kArtifactNameHeader);
  if (header == nullptr || header->size() > kMaxArtifactNameHeader ||
      !printable_ascii_or_tab(*header)) {
    return fail_with_message<std::string>(kArtifactNameMissing);
  }
  auto decoded = base64::decode(*header);
  if (!decoded) return fail_with_message<std::string>(kArtifactNameInvalid);
  std::string name(decoded->begin(), decoded->end());
  if (!unicode::is_valid_utf8(name)) return fail_with_message<std::string>(kArtifactNameNotUtf8);
  return name;
}

void register_saved_file_commands(CommandRegistry& registry) {
  registry.add_task("save_artifact", save_artifact);
  registry.add_task("save_artifact_binary", save_artifact_binary);
  registry.add_task("export_local_stl", export_local_stl);
}

}  // namespace brelvo
