// The application's own maker environment.
#include "commands/command_error.h"
#include "installed_fonts/installed_fonts.h"
#include "native_maker/maker_state.h"
#include "platform/process.h"

#if BRELVO_HAS_MAKER_PROGRAM
#include "geometry_programs/maker_program.h"
#endif

namespace brelvo {

namespace {

inline constexpr std::string_view kNoResourceFolder = "Không tìm được thư mục tài nguyên.";
// A build made without the WebAssembly maker core carries no maker
// geometry program; every road that needs it ends here with this text.
[[maybe_unused]] inline constexpr std::string_view kNoMakerProgram =
    "Bản dựng này chưa có chương trình hình học Maker.";

Expected<std::filesystem::path> executable_resource_folder() {
  auto executable = platform::executable_path();
  if (!executable || !executable->has_parent_path()) {
    return fail_with_message<std::filesystem::path>(kNoResourceFolder);
  }
  return executable->parent_path() / "resources";
}

}  // namespace

MakerEnvironment default_maker_environment() {
  MakerEnvironment env;
  env.resource_folder = executable_resource_folder;
  env.geometry_program = []() -> Expected<std::span<const std::uint8_t>> {
#if BRELVO_HAS_MAKER_PROGRAM
    return geometry_programs::maker_program();
#else
    return fail_with_message<std::span<const std::uint8_t>>(kNoMakerProgram);
#endif
  };
  env.read_installed_font = [](std::string_view id) -> Expected<std::vector<std::uint8_t>> {
    return installed_fonts::read_installed_font(id);
  };
  return env;
}

}  // namespace brelvo
