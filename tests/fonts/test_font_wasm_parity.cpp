// The native and the WebAssembly build of the font reader give the same
// record (every metric, glyph lookup, outline operation with its float
// coordinates, box and flattened contour) for the fixture fonts and DejaVu
// Sans, through the maker core's "font_outlines" operation. The module is
// built by scripts/build.d/wasm.sh into build/wasm (BRELVO_WASM_DIR
// overrides); without it the test is skipped, unless BRELVO_REQUIRE_WASM
// is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "font_test_support.h"
#include "maker/maker_api.h"

namespace brelvo::fonts {
namespace {

namespace fs = std::filesystem;
using testing::fixture_path;
using testing::read_file;

fs::path wasm_dir() {
  if (const char* dir = std::getenv("BRELVO_WASM_DIR")) return dir;
  return fs::path(BRELVO_SOURCE_DIR) / "build" / "wasm";
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::uint8_t> native_outcome(const std::string& request) {
  BrelvoMakerResult* result = brelvo_maker_run("font_outlines", request.data(), request.size());
  const std::uint8_t* data = brelvo_maker_result_data(result);
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(brelvo_maker_result_ok(result))};
  out.insert(out.end(), data, data + brelvo_maker_result_size(result));
  brelvo_maker_result_free(result);
  return out;
}

TEST(FontWasmParity, SameOutlinesAsTheNativeBuild) {
  const fs::path glue = wasm_dir() / "brelvo_maker.js";
  if (!fs::exists(glue)) {
    if (std::getenv("BRELVO_REQUIRE_WASM")) FAIL() << "no WebAssembly module at " << glue;
    GTEST_SKIP() << "no WebAssembly module at " << glue << " (scripts/build.d/wasm.sh builds it)";
  }
  const std::vector<fs::path> fonts = {
      fixture_path("tiny.ttf"),      fixture_path("tiny-cff.otf"),
      fixture_path("tiny-cid.otf"),  fixture_path("cmap-formats.ttf"),
      fixture_path("tiny-cff2.otf"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  const fs::path folder =
      fs::temp_directory_path() /
      ("brelvo-font-parity-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const std::vector<std::uint8_t> bytes = read_file(fonts[i]);
    ASSERT_FALSE(bytes.empty()) << fonts[i];
    requests.push_back(R"({"font":")" + base64::encode(bytes) + R"("})");
    std::ofstream(folder / ("font" + std::to_string(i) + ".json"), std::ios::binary) << requests[i];
  }
  const std::string command =
      "node " + quoted(std::string(BRELVO_SOURCE_DIR) + "/tests/maker/wasm_runner.mjs") + " " +
      quoted(glue.string()) + " " + quoted(folder.string()) + " font_outlines";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  for (std::size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i].string());
    const std::vector<std::uint8_t> native = native_outcome(requests[i]);
    const std::vector<std::uint8_t> wasm =
        read_file(folder / ("font" + std::to_string(i) + ".font_outlines.wasm"));
    ASSERT_GT(native.size(), 1u);
    EXPECT_EQ(native[0], 1);  // the operation ran
    // Every font but the CFF2-only one opens and has outlines to compare.
    EXPECT_EQ(native[1], fonts[i].filename() == "tiny-cff2.otf" ? 0 : 1);
    if (native != wasm) {
      std::size_t at = 0;
      while (at < native.size() && at < wasm.size() && native[at] == wasm[at]) ++at;
      ADD_FAILURE() << "first difference at byte " << at << " of " << native.size() << " / "
                    << wasm.size();
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brelvo::fonts
