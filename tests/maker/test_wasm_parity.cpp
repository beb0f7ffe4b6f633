// The native and the WebAssembly build of the maker core give the same
// bytes for the same requests. The WebAssembly module is built by
// scripts/build.d/wasm.sh into build/wasm (BRELVO_WASM_DIR overrides);
// without it the test is skipped, unless BRELVO_REQUIRE_WASM is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "icon_pictures.h"
#include "maker/maker_api.h"
#include "maker/preview_wire.h"
#include "picture_corpus.h"

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::flat_picture;
using testing::maker_call;
using testing::photo_like;

const std::vector<std::string> kOperations = {"snapshot", "picture"};

struct Case {
  std::string name;
  std::string request;
};

std::vector<Case> corpus() {
  const Json defaults = Json::object();
  std::vector<Case> cases = {
      {"opaque_flat_8", maker_call("keychain", defaults, flat_picture(8, 8, 26, 43, 60, 255))},
      {"photo_64_transparent", maker_call("keychain", defaults, photo_like(64, 64, 1, true))},
      {"photo_320x200", maker_call("charm", defaults, photo_like(320, 200, 2))},
      {"photo_333x97_all_settings",
       maker_call("dia", {{"k", 16}, {"denoise", 3}, {"smooth", 6}, {"minA", 40}},
                  photo_like(333, 97, 3, true))},
      {"photo_200_no_cleanup",
       maker_call("lego", {{"k", 2}, {"denoise", 0}, {"smooth", 0}, {"minA", 0}},
                  photo_like(200, 200, 4))},
      {"photo_520_many_colours",
       maker_call("keychain", {{"k", 12}, {"minA", 20.5}}, photo_like(520, 520, 5))},
      {"photo_1280", maker_call("keychain", defaults, photo_like(1280, 1280, 6))},
      {"photo_1280x8_transparent", maker_call("strap", {{"k", 9}}, photo_like(1280, 8, 7, true))},
      // Failures must read the same in both builds.
      {"fail_empty", maker_call("keychain", defaults, flat_picture(16, 16, 9, 9, 9, 127))},
      {"fail_side", maker_call("keychain", defaults, flat_picture(1281, 8, 9, 9, 9, 255))},
      {"fail_length", maker_call("keychain", defaults, 8, 8, "AAAA")},
      {"fail_base64", maker_call("keychain", defaults, 8, 8, "AA=A")},
      {"fail_field", maker_call("keychain", {{"Size", 3}}, flat_picture(8, 8, 1, 1, 1, 255))},
      {"fail_option", maker_call("keychain", {{"res", "500"}}, flat_picture(8, 8, 1, 1, 1, 255))},
      {"fail_request", R"({"request": {"mode": 4}})"},
  };
  // Real icons whose smoothed outlines need the outline guard's fallbacks
  // (thin bands, anti-aliased edges, shapes on the frame).
  const std::string icons = std::string(BRELVO_SOURCE_DIR) + "/tests/maker/icons/";
  for (const auto& [file, side, mode, values] :
       std::vector<std::tuple<std::string, std::uint64_t, std::string, Json>>{
           {"Adwaita-24x24-system-file-manager.png", 512, "keychain", {{"k", 8}}},
           {"Adwaita-48x48-emblem-documents.png", 512, "dia", Json::object()},
           {"Adwaita-16x16-accessories-calculator-symbolic.png", 1280, "keychain", defaults},
           {"hicolor-24x24-gcr-password.png", 512, "keychain", {{"k", 16}}}}) {
    const auto png = testing::load_png(icons + file);
    if (!png) continue;  // the count of successes below tells
    cases.push_back({"icon_" + file.substr(0, file.size() - 4) + "_" + std::to_string(side),
                     maker_call(mode, values, testing::scale_picture(*png, side))});
  }
  // The front end already holds the preview: the reply leaves it out.
  const auto known = flat_picture(8, 8, 26, 43, 60, 255);
  std::vector<std::uint8_t> preview_pixels;
  for (int i = 0; i < 64; ++i) preview_pixels.insert(preview_pixels.end(), {26, 43, 60, 255});
  cases.push_back(
      {"known_preview", maker_call("keychain", defaults, 8, 8, base64::encode(known.rgba),
                                   preview_hash(8, 8, base64::encode(preview_pixels)))});
  return cases;
}

std::vector<std::uint8_t> native_outcome(const std::string& operation, const std::string& request) {
  BrelvoMakerResult* result = brelvo_maker_run(operation.c_str(), request.data(), request.size());
  const std::uint8_t* data = brelvo_maker_result_data(result);
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(brelvo_maker_result_ok(result))};
  out.insert(out.end(), data, data + brelvo_maker_result_size(result));
  brelvo_maker_result_free(result);
  return out;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path wasm_dir() {
  if (const char* dir = std::getenv("BRELVO_WASM_DIR")) return dir;
  return fs::path(BRELVO_SOURCE_DIR) / "build" / "wasm";
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(MakerWasmParity, SameBytesAsTheNativeBuild) {
  const fs::path glue = wasm_dir() / "brelvo_maker.js";
  if (!fs::exists(glue)) {
    if (std::getenv("BRELVO_REQUIRE_WASM")) FAIL() << "no WebAssembly module at " << glue;
    GTEST_SKIP() << "no WebAssembly module at " << glue << " (scripts/build.d/wasm.sh builds it)";
  }
  const fs::path folder =
      fs::temp_directory_path() /
      ("brelvo-maker-parity-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  const std::vector<Case> cases = corpus();
  for (const Case& c : cases)
    std::ofstream(folder / (c.name + ".json"), std::ios::binary) << c.request;

  std::string command = "node " +
                        quoted(std::string(BRELVO_SOURCE_DIR) + "/tests/maker/wasm_runner.mjs") +
                        " " + quoted(glue.string()) + " " + quoted(folder.string());
  for (const auto& operation : kOperations) command += " " + operation;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  int successes = 0;
  for (const Case& c : cases) {
    for (const auto& operation : kOperations) {
      SCOPED_TRACE(c.name + " " + operation);
      const std::vector<std::uint8_t> native = native_outcome(operation, c.request);
      const std::vector<std::uint8_t> wasm =
          read_bytes(folder / (c.name + "." + operation + ".wasm"));
      ASSERT_FALSE(wasm.empty());
      const bool ok = native[0] == 1;
      successes += ok;
      EXPECT_EQ(c.name.rfind("fail_", 0) == 0, !ok)
          << std::string(native.begin() + 1, native.end());
      if (native != wasm) {
        std::size_t at = 0;
        while (at < native.size() && at < wasm.size() && native[at] == wasm[at]) ++at;
        ADD_FAILURE() << "first difference at byte " << at << " of " << native.size() << " / "
                      << wasm.size();
      }
    }
  }
  EXPECT_EQ(successes, 2 * 13);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brelvo::maker
