// The data half of the setup step: resolving and creating the application
// data folder and registering the six managed states, each empty, in the
// order LocalImageState, KeycapState, MakerState, TimetableState,
// TextState (each added by its builder's registration function, in the
// order of desktop/command_modules.cpp), NativeState. The desktop shell builds its window
// afterwards; brelvo-cli uses these alone. A failure here fails the start: the program prints
// start_failure_text(error) and ends with kStartFailureStatus.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "commands/managed_states.h"
#include "common/expected.h"

namespace brelvo {

inline constexpr std::string_view kStartFailure = "Không khởi chạy được Brelvo.";
inline constexpr int kStartFailureStatus = 101;

// The application data folder: the configuration's application identifier
// under the user's data folder (BRELVO_DATA_DIR overrides it).
Expected<std::filesystem::path> resolve_app_data_dir();

// Creates `data_dir` with every missing parent (an existing folder is left
// as it is), then registers the six states with `data_dir` in NativeState.
// Fails with the path and the system's text, for example when a file stands
// where the folder belongs.
Expected<std::shared_ptr<ManagedStates>> setup_app_states(const std::filesystem::path& data_dir);

// kStartFailure, a space and the error text.
std::string start_failure_text(std::string_view error);

}  // namespace brelvo
