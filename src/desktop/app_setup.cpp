#include "desktop/app_setup.h"

#include <system_error>

#include "desktop/app_config.h"
#include "desktop/command_modules.h"
#include "desktop/native_state.h"
#include "platform/app_dirs.h"

namespace brelvo {

namespace {

Status create_data_dir(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (!error && !std::filesystem::is_directory(data_dir, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return unexpected(data_dir.string() + ": " + error.message());
  return {};
}

}  // namespace

Expected<std::filesystem::path> resolve_app_data_dir() {
  return platform::application_data_dir(desktop::app_config().identifier);
}

Expected<std::shared_ptr<ManagedStates>> setup_app_states(const std::filesystem::path& data_dir) {
  BRELVO_CHECK(create_data_dir(data_dir));
  // The builders' states come from their modules' registration; the
  // shell's own state, which needs the folder, comes last.
  CommandRegistry modules;
  register_all_commands(modules);
  auto states = std::make_shared<ManagedStates>();
  modules.make_states(*states);
  states->manage(std::make_shared<NativeState>(data_dir));
  return states;
}

std::string start_failure_text(std::string_view error) {
  std::string text(kStartFailure);
  text += ' ';
  text += error;
  return text;
}

}  // namespace brelvo
