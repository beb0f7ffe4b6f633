// When the window asks the web view to paint on the CPU.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../storage/temp_folder.h"
#include "platform/web_view_painting.h"

namespace brelvo::platform {
namespace {

struct PaintingCase {
  std::vector<std::string> devices;  // entries of the render node folder
  const char* switch_value;          // the variable as the user left it
  bool on_cpu;
};

TEST(WebViewPainting, CpuOnlyWithoutARenderNodeAndWithoutTheUsersOwnChoice) {
  const std::vector<PaintingCase> cases = {
      {{}, nullptr, true},
      {{"card0"}, nullptr, true},  // a display device alone draws nothing
      {{"card0", "renderD128"}, nullptr, false},
      {{"renderD129"}, nullptr, false},
      {{}, "0", false},  // the user's value stands, whatever it is
      {{"renderD128"}, "1", false},
  };
  for (const PaintingCase& c : cases) {
    testing::TempFolder dri;
    for (const std::string& name : c.devices) std::ofstream(dri / name) << "";
    EXPECT_EQ(should_paint_on_cpu(dri.path(), c.switch_value), c.on_cpu)
        << c.devices.size() << " devices, switch " << (c.switch_value ? c.switch_value : "unset");
  }
  EXPECT_TRUE(should_paint_on_cpu("/nonexistent/brelvo-dri", nullptr));
}

}  // namespace
}  // namespace brelvo::platform
