/*
 * Gives the file commands one way to reach NativeState, take its locks and ask for a path, with
 * each problem already turned into a CommandError. A dialog's answer passes through chosen_path,
 * which separates failure, no choice and a choice, and then through path_from_dialog_choice, which
 * accepts both plain paths and file addresses. The lock helpers return the guard itself, so the
 * lock stays held for as long as the caller keeps it.
 */
#include "desktop/file_command_support.h"

#include <utility>

#include "desktop/front_end_assets.h"
#include "storage/recent_index.h"

namespace brelvo::desktop {

namespace {

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

Expected<std::optional<std::filesystem::path>, CommandError> chosen_path(
    Expected<platform::DialogChoice> choice, std::string_view code) {
  if (!choice) return unexpected(command_error_with_message(code, std::move(choice).error()));
  // An answer without a choice is a success with an empty optional, so callers must test the
  // optional as well as the Expected.
  if (!choice->has_value()) return std::optional<std::filesystem::path>();
  BRELVO_TRY(std::filesystem::path path, path_from_dialog_choice(**choice, code));
  return std::optional<std::filesystem::path>(std::move(path));
}

}  // namespace

CommandError project_state_unavailable() {
  return command_error(kWriteFailed, kProjectStateUnavailable);
}

Expected<NativeState*, CommandError> native_state(const CommandContext& context) {
  NativeState* state = context.state<NativeState>();
  if (state == nullptr) return unexpected(project_state_unavailable());
  return state;
}

Expected<WriteGuard, CommandError> take_write_lock(NativeState& state) {
  auto guard = state.write_lock.lock();
  if (!guard) return unexpected(project_state_unavailable());
  // Moving the guard out hands the held lock to the caller. Ignoring the result would release the
  // lock at once.
  return std::move(guard).value();
}

Expected<AssociationsGuard, CommandError> take_associations(NativeState& state) {
  auto guard = state.associations.lock();
  if (!guard) return unexpected(project_state_unavailable());
  return std::move(guard).value();
}

Expected<std::filesystem::path, CommandError> path_from_dialog_choice(std::string_view choice,
                                                                      std::string_view code) {
  const std::size_t colon = choice.find(':');
  const bool has_scheme = colon != std::string_view::npos && colon > 1 &&
                          choice.find('/') > colon;  // "C:" or a relative path has none
  if (!has_scheme) return std::filesystem::path(std::string(choice));
  if (!equals_ascii_ignoring_case(choice.substr(0, colon), "file")) {
    return unexpected(command_error(code, kNotAPath));
  }
  std::string_view rest = choice.substr(colon + 1);
  if (!rest.starts_with("//")) return unexpected(command_error(code, kNotAPath));
  rest.remove_prefix(2);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return unexpected(command_error(code, kNotAPath));
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !equals_ascii_ignoring_case(host, "localhost")) {
    return unexpected(command_error(code, kNotAPath));
  }
  std::string_view path = rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = percent_decode_path(path);
  // "%00" decodes to a NUL byte, at which system calls would end the path, so the file opened
  // would not be the one named.
  if (decoded.find('\0') != std::string::npos) return unexpected(command_error(code, kNotAPath));
  return std::filesystem::path(std::move(decoded));
}

Expected<std::optional<std::filesystem::path>, CommandError> choose_file_to_open(
    const platform::FileFilter& filter, std::string_view code) {
  return chosen_path(platform::dialog_provider()->open_file(platform::OpenFileDialog{filter}),
                     code);
}

Expected<std::optional<std::filesystem::path>, CommandError> choose_file_to_save(
    const platform::FileFilter& filter, std::string default_name, std::string_view code) {
  return chosen_path(platform::dialog_provider()->save_file(
                         platform::SaveFileDialog{filter, std::move(default_name)}),
                     code);
}

std::string path_reply_text(const std::filesystem::path& path) {
  return storage::path_text_lossy(path);
}

}  // namespace brelvo::desktop
