#include "platform/web_view_painting.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace brelvo::platform {

namespace {

bool holds_render_node(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool should_paint_on_cpu(const std::filesystem::path& render_node_folder,
                         const char* current_switch_value) {
  if (current_switch_value != nullptr) return false;
  return !holds_render_node(render_node_folder);
}

void choose_web_view_painting() {
  if (should_paint_on_cpu(kRenderNodeFolder, std::getenv(kCpuPaintingSwitch))) {
    ::setenv(kCpuPaintingSwitch, "1", 0);
  }
}

}  // namespace brelvo::platform
