#include "desktop/app_setup.h"

#include <system_error>

#include "desktop/app_config.h"
#include "desktop/native_state.h"
#include "native_image/local_image_state.h"
#include "native_keycap/keycap_state.h"
#include "native_maker/maker_state.h"
#include "native_text/text_state.h"
#include "native_timetable/timetable_state.h"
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
  auto states = std::make_shared<ManagedStates>();
  states->manage(std::make_shared<LocalImageState>());
  states->manage(std::make_shared<KeycapState>());
  states->manage(std::make_shared<MakerState>());
  states->manage(std::make_shared<TimetableState>());
  states->manage(std::make_shared<TextState>());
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
