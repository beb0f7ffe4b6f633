#include "desktop/app_setup.h"

#include <system_error>

#include "desktop/app_config.h"
#include "desktop/command_modules.h"
#include "desktop/native_state.h"
#include "platform/app_dirs.h"
#include "resources/resource_cache.h"
#include "storage/atomic_writer.h"
#include "storage/designs.h"
#include "storage/journal.h"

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

// Temporary files of writes that an earlier process did not finish (it was
// killed between writing and renaming), in every folder the program writes
// into. Files from after this start may belong to a write under way in
// another process and stay.
void clear_left_over_temporaries(const std::filesystem::path& data_dir) {
  const auto started = std::filesystem::file_time_type::clock::now();
  for (const std::filesystem::path& folder :
       {data_dir, data_dir / storage::kJournalFolder, data_dir / storage::kDesignsFolder,
        data_dir / resources::kResourcesFolder}) {
    storage::remove_stale_temporaries(folder, started);
  }
}

}  // namespace

Expected<std::filesystem::path> resolve_app_data_dir() {
  return platform::application_data_dir(desktop::app_config().identifier);
}

Expected<std::shared_ptr<ManagedStates>> setup_app_states(const std::filesystem::path& data_dir) {
  BRELVO_CHECK(create_data_dir(data_dir));
  clear_left_over_temporaries(data_dir);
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
