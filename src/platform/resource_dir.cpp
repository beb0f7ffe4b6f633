#include "platform/resource_dir.h"

#include <cstdlib>

#include "platform/process.h"

namespace brelvo::platform {

Expected<std::filesystem::path> application_resource_dir() {
  const char* override_dir = std::getenv(kResourceDirOverride);
  if (override_dir != nullptr && override_dir[0] != '\0')
    return std::filesystem::path(override_dir);
  auto executable = executable_path();
  if (!executable) return unexpected(std::string("the running executable's path is unknown"));
  return executable->parent_path() / "resources";
}

}  // namespace brelvo::platform
