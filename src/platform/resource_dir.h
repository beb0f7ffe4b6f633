// The program's resource folder: "resources" beside the running executable,
// where the packs that ship with the program lie (the "fonts-characters"
// font pack among them). BRELVO_RESOURCE_DIR, when set and not empty, names
// the folder itself (tests use it).
#pragma once

#include <filesystem>

#include "common/expected.h"

namespace brelvo::platform {

inline constexpr const char* kResourceDirOverride = "BRELVO_RESOURCE_DIR";

// Resolves the folder; nothing is checked or created.
Expected<std::filesystem::path> application_resource_dir();

}  // namespace brelvo::platform
