// Installing a verified release archive (a gzip-compressed tar of the
// program folder) on Linux without ever leaving the program half
// replaced: the archive is unpacked into a new folder beside the running
// one ("<folder>.update-new"), checked, and swapped in with one atomic
// exchange of the two names; the previous version then waits as
// "<folder>.update-old" (the running process still uses its files) and is
// removed on the next start by `finish_pending_install`, which also
// removes a staging folder that an interrupted install left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::updater {

struct InstallLayout {
  std::filesystem::path program_dir;  // the running program's folder
  // Files that a usable program folder must hold, each an executable
  // regular file.
  std::vector<std::string> required_executables = {"brelvo"};
  // The file that marks a folder installed from a release package: only
  // such a folder is replaced (never, say, a system folder of programs
  // or a build tree), and a new one must carry it too.
  std::string release_marker = "brelvo-release";

  std::filesystem::path staging_dir() const;
  std::filesystem::path old_dir() const;
};

// The points of an install, in order, for tests that stop it at each one.
enum class InstallStep { StagingReady, EntryWritten, Unpacked, Checked, Swapped, OldMoved };
using InstallProbe = std::function<void(InstallStep)>;

Status install_package(std::span<const std::uint8_t> archive, const InstallLayout& layout,
                       const InstallProbe& probe = {});

// Removes what a finished or interrupted install left beside the folder.
Status finish_pending_install(const InstallLayout& layout);

}  // namespace brelvo::updater
