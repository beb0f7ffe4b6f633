// Where the program keeps its data on Linux: the application data folder
// is "$XDG_DATA_HOME/<identifier>" (by default "~/.local/share/<identifier>").
// BRELVO_DATA_DIR, when set and not empty, names the folder itself (tests
// and scripts use it to keep their own state).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::platform {

inline constexpr const char* kDataDirOverride = "BRELVO_DATA_DIR";

// Resolves the folder; nothing is created. Fails only when neither the
// environment nor the password database names a home folder.
Expected<std::filesystem::path> application_data_dir(std::string_view identifier);

}  // namespace brelvo::platform
