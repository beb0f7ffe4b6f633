// Fuzz entry for the install of a release package (a gzip-compressed tar
// of the program folder), unpacked into a throw-away program folder for
// every input. What must hold: whatever the archive holds, nothing is
// written outside the folders the install owns; a refused package leaves
// the running program's folder as it was; a failure says what went wrong.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "updater/package_install.h"

namespace {

namespace fs = std::filesystem;
namespace fuzzing = brelvo::fuzzing;

const fs::path& root() {
  return fuzzing::scratch_folder();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& base = root();
  fs::remove_all(base / "install");
  const fs::path program = base / "install" / "program";
  const fs::path beside = base / "install" / "beside";
  fs::create_directories(program);
  fs::create_directories(beside);
  write_text(program / "brelvo-release", "1.0.0");
  write_text(program / "brelvo", "#!/bin/sh\n");
  fs::permissions(program / "brelvo", fs::perms::owner_all);

  brelvo::updater::InstallLayout layout;
  layout.program_dir = program;
  auto installed =
      brelvo::updater::install_package(std::span<const std::uint8_t>(data, size), layout);
  if (!installed) {
    if (installed.error().empty()) std::abort();
    if (read_text(program / "brelvo") != "#!/bin/sh\n") std::abort();
    if (fs::exists(layout.staging_dir())) std::abort();
  } else if (!fs::is_regular_file(program / "brelvo-release")) {
    std::abort();
  }
  // Only the program folder and its two companions may exist.
  for (const auto& entry : fs::directory_iterator(base / "install")) {
    const fs::path name = entry.path();
    if (name != program && name != beside && name != layout.staging_dir() &&
        name != layout.old_dir()) {
      std::abort();
    }
  }
  if (!fs::is_empty(beside)) std::abort();
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.path().filename() != "install") std::abort();
  }
  return 0;
}
