// How the web view paints the page: on a computer without a graphics
// processor (no render node under /dev/dri, as in a virtual machine or a
// remote X display) the web view's GPU painting runs on software OpenGL,
// and every repaint of the studio then costs tens of milliseconds. There
// the window asks the web view to paint on the CPU instead; WebGL is
// unaffected. A value the user set for the switch is kept.
#pragma once

#include <filesystem>

namespace brelvo::platform {

inline constexpr const char* kCpuPaintingSwitch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr const char* kRenderNodeFolder = "/dev/dri";

// True when the switch is unset and the folder holds no render node
// ("renderD..."), that is no device OpenGL could draw on.
bool should_paint_on_cpu(const std::filesystem::path& render_node_folder,
                         const char* current_switch_value);

// Sets the switch for this process and the web processes it starts when
// should_paint_on_cpu says so. Call at the start of main, before any
// thread is started and before the web view is made.
void choose_web_view_painting();

}  // namespace brelvo::platform
