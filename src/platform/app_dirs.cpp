#include "platform/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brelvo::platform {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

Expected<std::filesystem::path> home_dir() {
  std::string home = environment("HOME");
  if (!home.empty()) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return unexpected(
      std::string("no home folder: HOME is not set and the user has no password entry"));
}

}  // namespace

Expected<std::filesystem::path> application_data_dir(std::string_view identifier) {
  std::string override_dir = environment(kDataDirOverride);
  if (!override_dir.empty()) return std::filesystem::path(override_dir);
  // Relative XDG base directories are ignored, as the XDG rules require.
  std::string data_home = environment("XDG_DATA_HOME");
  if (!data_home.empty() && data_home.front() == '/') {
    return std::filesystem::path(data_home) / std::string(identifier);
  }
  BRELVO_TRY(auto home, home_dir());
  return home / ".local" / "share" / std::string(identifier);
}

}  // namespace brelvo::platform
