// The native and the WebAssembly build give the same outlines and masks
// for the fixture corpus: traced, simplified, smoothed and nested outlines
// in pixels and millimetres, Euclidean offsets, rounded polygon shapes
// (portable trigonometry) and keychain rings, thin bands included whose
// outlines need the outline guard's fallbacks. The module is built by
// scripts/build.d/wasm.sh into build/wasm (BRELVO_WASM_DIR overrides);
// without it the test is skipped, unless BRELVO_REQUIRE_WASM is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "contour_corpus.h"
#include "maker/mask_api.h"

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;
using json::Json;

struct Case {
  std::string name;  // "<case>.<operation>"
  std::string operation;
  std::string request;
};

// Holds just the fields that describe the mask; callers add the operation's own parameters to the
// returned object.
Json mask_request(const corpus::AsciiMask& m) {
  return Json{{"width", m.width}, {"height", m.height}, {"mask", base64::encode(m.bytes)}};
}

// Bytes are row-major, one per pixel, so the loops set a solid block of 100 by 70 pixels whatever
// the blobs gave there.
corpus::AsciiMask keychain_figure() {
  corpus::AsciiMask m = corpus::blobs(160, 140, 11);
  for (std::uint64_t y = 60; y < 130; ++y) {
    for (std::uint64_t x = 30; x < 130; ++x) m.bytes[y * m.width + x] = 1;
  }
  return m;
}

// The running count in most names is the index the case is about to get, which keeps names apart
// when a mask is used with several parameter sets: the first are ring_3x3_px_0.vectorize and
// ring_3x3_mm_1.vectorize.
std::vector<Case> corpus_cases() {
  std::vector<Case> cases;
  // The request is dumped to text once, so both builds parse the same bytes.
  const auto add = [&](const std::string& name, const std::string& operation, const Json& request) {
    cases.push_back({name + "." + operation, operation, json::dump(request)});
  };
  const std::vector<std::pair<std::string, corpus::AsciiMask>> masks = {
      {"ring_3x3", corpus::ring_3x3()},
      {"block_with_hole", corpus::block_with_hole_6x6()},
      {"nested_rings", corpus::nested_rings_12x12()},
      {"diagonal", corpus::mask_from_rows({"#.", ".#"})},
      {"blobs_97x61", corpus::blobs(97, 61, 3)},
      {"blobs_300x220", corpus::blobs(300, 220, 8)},
      {"blobs_640", corpus::blobs(640, 640, 21)},
      // Thin bands, whose thinned and smoothed outlines fall back to
      // plainer forms.
      {"thin_bands_400x300", corpus::thin_bands(400, 300, 1.2, false)},
      {"thin_bands_frame", corpus::thin_bands(300, 200, 1.5, true)},
  };
  for (const auto& [name, m] : masks) {
    for (const auto& [eps, tension] : std::vector<std::pair<double, double>>{
             {0, 0}, {1.05, 0}, {1.05, 0.91}, {0.3, 1.4}, {2.7, 0.47}}) {
      Json r = mask_request(m);
      r["eps"] = eps;
      r["tension"] = tension;
      add(name + "_px_" + std::to_string(cases.size()), "vectorize", r);
      // The same object is extended, so the second request keeps the eps and tension of the first
      // and differs by scale and minArea alone.
      r["scale"] = 0.0875;
      r["minArea"] = 3;
      add(name + "_mm_" + std::to_string(cases.size()), "vectorize", r);
    }
    for (double distance : {1.0, 1.5, 2.2360679774997898, 7.3, -1.0, -2.5}) {
      // Distances beyond twice the longer side are left out, since these cases must succeed. A
      // mask of 2 by 2 has a limit of 4, so 7.3 is skipped there.
      if (std::fabs(distance) > 2.0 * static_cast<double>(std::max(m.width, m.height))) continue;
      Json r = mask_request(m);
      r["distance"] = distance;
      add(name + "_offset_" + std::to_string(cases.size()), "offset", r);
    }
  }
  for (std::uint64_t sides : {3, 5, 6}) {
    for (double rotation : {0.0, 13.7, 90.0, 222.2}) {
      for (double corner : {0.0, 3.3, 40.0}) {
        add("shape_" + std::to_string(cases.size()), "shape",
            Json{{"width", 181},
                 {"height", 157},
                 {"fitWidth", 170},
                 {"fitHeight", 150},
                 {"sides", sides},
                 {"corner", corner},
                 {"rotation", rotation}});
      }
    }
  }
  for (double angle : {90.0, 0.0, 33.0, 200.0, 300.5}) {
    Json r = mask_request(keychain_figure());
    r["scale"] = 0.1;
    r["ringAngle"] = angle;
    add("keychain_merged_" + std::to_string(cases.size()), "keychain", r);
    // The second request repeats the first with ringH added.
    r["ringH"] = 1.2;
    add("keychain_ring_" + std::to_string(cases.size()), "keychain", r);
  }
  // Failures must read the same too.
  add("fail_size", "vectorize", Json{{"width", 3}, {"height", 3}, {"mask", "AAAA"}});
  // On a mask of 1 by 1 the distance 3 is over twice the longer side, the bound the offset cases
  // above keep to.
  add("fail_distance", "offset",
      Json{{"width", 1}, {"height", 1}, {"mask", "AQ=="}, {"distance", 3}});
  return cases;
}

// Flattens an answer to one flag byte, 1 for success and 0 for failure, followed by the result or
// the error text. The runner's .wasm files must have the same layout, because the two are compared
// as whole vectors.
std::vector<std::uint8_t> native_outcome(const Case& c) {
  BrelvoMaskResult* result =
      brelvo_mask_run(c.operation.c_str(), c.request.data(), c.request.size());
  const std::uint8_t* data = brelvo_mask_result_data(result);
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(brelvo_mask_result_ok(result))};
  out.insert(out.end(), data, data + brelvo_mask_result_size(result));
  // The bytes behind data are copied into out before the result they came from is freed.
  brelvo_mask_result_free(result);
  return out;
}

// A file that can't be opened gives an empty vector rather than an error; the parity test checks
// for that.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path wasm_dir() {
  if (const char* dir = std::getenv("BRELVO_WASM_DIR")) return dir;
  return fs::path(BRELVO_SOURCE_DIR) / "build" / "wasm";
}

// Quotes for a POSIX shell: a single quote closes the string, is added escaped, and opens it
// again, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(MaskApi, NativeAnswersAndFailures) {
  const Case ok{"x", "vectorize", json::dump(mask_request(corpus::block_with_hole_6x6()))};
  const std::vector<std::uint8_t> out = native_outcome(ok);
  ASSERT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);  // one polygon
  // Checks the failure flag and returns the bytes after it, which are the error text.
  const auto failure = [](const std::string& operation, const std::string& request) {
    const std::vector<std::uint8_t> bytes = native_outcome({"x", operation, request});
    EXPECT_EQ(bytes[0], 0);
    return std::string(bytes.begin() + 1, bytes.end());
  };
  EXPECT_EQ(failure("vectorize", R"({"width": 3, "height": 3, "mask": "AAAA"})"),
            "INVALID_MAKER_MASK");
  EXPECT_EQ(failure("nothing", R"({"width": 1, "height": 1})"), "UNKNOWN_MASK_OPERATION: nothing");
  // rfind with position 0 tests for a prefix, so the detail after the colon is left open.
  EXPECT_EQ(failure("offset", R"({"width": 1})").rfind("INVALID_MASK_REQUEST: ", 0), 0u);
  EXPECT_EQ(failure("offset", R"({"width": 1, "height": 1, "mask": "A"})")
                .rfind("INVALID_MASK_REQUEST: ", 0),
            0u);
}

TEST(MaskWasmParity, SameOutlinesAndMasksAsTheNativeBuild) {
  const fs::path glue = wasm_dir() / "brelvo_maker.js";
  if (!fs::exists(glue)) {
    if (std::getenv("BRELVO_REQUIRE_WASM")) FAIL() << "no WebAssembly module at " << glue;
    GTEST_SKIP() << "no WebAssembly module at " << glue << " (scripts/build.d/wasm.sh builds it)";
  }
  const fs::path folder = fs::temp_directory_path() /
                          ("brelvo-mask-parity-" + std::to_string(std::rand()) + "-" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(folder);
  const std::vector<Case> cases = corpus_cases();
  // Each stream is a temporary that closes at the end of its statement, so the requests are
  // complete on disk before node starts.
  for (const Case& c : cases)
    std::ofstream(folder / (c.name + ".json"), std::ios::binary) << c.request;

  const std::string command =
      "node " + quoted(std::string(BRELVO_SOURCE_DIR) + "/tests/maker/wasm_mask_runner.mjs") + " " +
      quoted(glue.string()) + " " + quoted(folder.string());
  // A failed run ends the test here, so the folder with the requests stays on disk.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  int successes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> native = native_outcome(c);
    const std::vector<std::uint8_t> wasm = read_bytes(folder / (c.name + ".wasm"));
    ASSERT_FALSE(wasm.empty());
    const bool ok = native[0] == 1;
    successes += ok;
    // Without this check, two builds that both refuse a good request with the same text would pass
    // the comparison.
    EXPECT_EQ(c.name.rfind("fail_", 0) == 0, !ok) << std::string(native.begin() + 1, native.end());
    if (native != wasm) {
      // Byte 0 is the flag. If one answer is a prefix of the other, the position reported is the
      // shorter length.
      std::size_t at = 0;
      while (at < native.size() && at < wasm.size() && native[at] == wasm[at]) ++at;
      ADD_FAILURE() << "first difference at byte " << at << " of " << native.size() << " / "
                    << wasm.size();
    }
  }
  // The 2 stands for the two fail_ cases and has to change with their number.
  EXPECT_EQ(successes, static_cast<int>(cases.size()) - 2);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brelvo::maker
