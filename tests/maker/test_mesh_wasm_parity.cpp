// The native and the WebAssembly builds of the mesh kernels give the same
// bytes for a seeded corpus and for the triangulator's committed corpus
// (its polygons, and the outlines our tracer finds in its masks): bridged
// polygons, triangle indices and extruded triangle lists (or the same
// failure texts).
//
// This one file is both sides. Built natively it is a test that computes the
// corpus output and compares it with the module's. Built with em++ (by
// scripts/test.d/mesh_wasm.sh, into build/mesh-wasm) it exports the corpus
// function to tests/maker/mesh_wasm_runner.mjs. Without the module the test
// is skipped, unless BRELVO_REQUIRE_WASM is set.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "maker/extrude.h"
#include "maker/mesh.h"
#include "maker/vectorize.h"
#include "mesh_corpus.h"
#include "mesh_fixtures.h"

namespace brelvo::maker::corpus {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
void append_array(Bytes& out, std::uint8_t tag, const std::vector<T>& values) {
  const auto count = static_cast<std::uint32_t>(values.size());
  out.push_back(tag);
  const auto* count_bytes = reinterpret_cast<const std::uint8_t*>(&count);
  out.insert(out.end(), count_bytes, count_bytes + sizeof count);
  const std::size_t size = values.size() * sizeof(T);
  const std::size_t at = out.size();
  out.resize(at + size);
  if (size > 0) std::memcpy(out.data() + at, values.data(), size);
}

void append_failure(Bytes& out, const std::string& text) {
  append_array(out, 'F', std::vector<char>(text.begin(), text.end()));
}

std::vector<double> flatten(const Contour& ring) {
  std::vector<double> values;
  for (const Point& p : ring) values.insert(values.end(), {p.x, p.y});
  return values;
}

void append_region(Bytes& out, const MakerPolygon& region) {
  const auto prepared = prepare_region(region);
  if (!prepared) {
    out.push_back('S');
    return;
  }
  const auto bridged = bridge_holes(prepared->outer, prepared->holes, CancelFlag());
  if (!bridged) return append_failure(out, bridged.error());
  append_array(out, 'P', flatten(*bridged));
  const auto triangles = triangulate_polygon(*bridged, CancelFlag());
  if (!triangles) return append_failure(out, triangles.error());
  append_array(out, 'T', *triangles);
}

void append_extrusion(Bytes& out, const std::vector<MakerPolygon>& regions, double z0, double z1) {
  const auto triangles = extrude_layers(regions, z0, z1, CancelFlag());
  if (!triangles) return append_failure(out, triangles.error());
  append_array(out, 'E', *triangles);
}

}  // namespace

// Everything the corpus of `count` rounds from `seed` gives, in one buffer.
Bytes mesh_corpus_output(std::uint32_t seed, std::uint32_t count) {
  Bytes out;
  SplitMix rng(seed);
  for (std::uint32_t round = 0; round < count; ++round) {
    const MakerPolygon simple = random_simple_region(rng);
    append_region(out, simple);
    const Contour degenerate = random_degenerate_ring(rng);
    const auto triangles = triangulate_polygon(degenerate, CancelFlag());
    append_array(out, 'D', *triangles);
    MakerPolygon dirty{random_degenerate_ring(rng), {random_degenerate_ring(rng)}};
    append_region(out, dirty);
    const double z0 = rng.range(-10, 10);
    append_extrusion(out, {simple, dirty}, z0, z0 + rng.range(0.1, 8));
  }
  // Failures read the same too.
  append_extrusion(out, {random_simple_region(rng)}, 1, 1);
  append_extrusion(out, {{{{0, 0}, {1e39, 0}, {0, 1}}, {}}}, 0, 1);
  return out;
}

// Everything the committed corpus gives: each polygon's region and prism,
// then each mask's traced outlines, as pixel staircases and smoothed.
Bytes mesh_fixture_output(const std::string& text) {
  Bytes out;
  const fixtures::Corpus corpus = fixtures::parse_corpus(text);
  for (const auto& polygon : corpus.polygons) {
    append_region(out, polygon.region);
    append_extrusion(out, {polygon.region}, 0, 1);
  }
  for (const auto& mask : corpus.masks) {
    for (const double eps : {0.0, 0.6}) {
      const auto traced =
          vectorize_mask_mm(mask.bytes, mask.width, mask.height, 0.4, eps, eps, 0, CancelFlag());
      if (!traced) {
        append_failure(out, traced.error());
        continue;
      }
      for (const MakerPolygon& region : *traced) append_region(out, region);
      append_extrusion(out, *traced, -1, 2.5);
    }
  }
  return out;
}

}  // namespace brelvo::maker::corpus

#ifdef __EMSCRIPTEN__

#include <emscripten/emscripten.h>

namespace {
std::vector<std::uint8_t> g_output;  // the module's one result buffer
}

extern "C" {
EMSCRIPTEN_KEEPALIVE void mesh_corpus_run(std::uint32_t seed, std::uint32_t count) {
  g_output = brelvo::maker::corpus::mesh_corpus_output(seed, count);
}
EMSCRIPTEN_KEEPALIVE void mesh_fixture_run(const char* text, std::size_t size) {
  g_output = brelvo::maker::corpus::mesh_fixture_output(std::string(text, size));
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* mesh_corpus_data() {
  return g_output.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t mesh_corpus_size() {
  return g_output.size();
}
}

#else

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace brelvo::maker::corpus {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 20261215;
constexpr std::uint32_t kRounds = 400;

const fs::path kRoot = BRELVO_SOURCE_DIR;
const fs::path kFixtures = kRoot / "tests/maker/fixtures/mesh_fixtures.txt";

Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The module's output for the runner's arguments after the glue and the
// output file, or nothing when the module is missing (the test is skipped
// then, or fails under BRELVO_REQUIRE_WASM).
std::optional<Bytes> run_module(const std::string& arguments) {
  const char* dir = std::getenv("BRELVO_MESH_WASM_DIR");
  const fs::path glue = (dir ? fs::path(dir) : kRoot / "build" / "mesh-wasm") / "mesh_corpus.js";
  if (!fs::exists(glue)) return std::nullopt;
  const fs::path out =
      fs::temp_directory_path() / ("brelvo-mesh-wasm-" + std::to_string(::getpid()));
  const std::string command = "node '" + (kRoot / "tests/maker/mesh_wasm_runner.mjs").string() +
                              "' '" + glue.string() + "' '" + out.string() + "' " + arguments;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Bytes bytes = read_bytes(out);
  fs::remove(out);
  return bytes;
}

::testing::AssertionResult same_bytes(const Bytes& wasm, const Bytes& native) {
  if (wasm.size() != native.size()) {
    return ::testing::AssertionFailure() << wasm.size() << " bytes, natively " << native.size();
  }
  for (std::size_t i = 0; i < native.size(); ++i) {
    if (wasm[i] != native[i]) return ::testing::AssertionFailure() << "first difference at " << i;
  }
  return ::testing::AssertionSuccess();
}

#define SKIP_WITHOUT_MODULE(bytes)                                                  \
  if (!(bytes)) {                                                                   \
    if (std::getenv("BRELVO_REQUIRE_WASM")) FAIL() << "no WebAssembly mesh module"; \
    GTEST_SKIP() << "no WebAssembly mesh module";                                   \
  }

TEST(MeshWasmParity, SeededCorpusGivesTheSameBytes) {
  const auto wasm = run_module(std::to_string(kSeed) + " " + std::to_string(kRounds));
  SKIP_WITHOUT_MODULE(wasm);
  const Bytes native = mesh_corpus_output(kSeed, kRounds);
  ASSERT_GT(native.size(), 1000000u);
  EXPECT_TRUE(same_bytes(*wasm, native));
}

TEST(MeshWasmParity, CommittedCorpusGivesTheSameBytes) {
  const auto wasm = run_module("0 0 '" + kFixtures.string() + "'");
  SKIP_WITHOUT_MODULE(wasm);
  const Bytes text = read_bytes(kFixtures);
  const Bytes native = mesh_fixture_output(std::string(text.begin(), text.end()));
  ASSERT_GT(native.size(), 100000u);
  EXPECT_TRUE(same_bytes(*wasm, native));
}

}  // namespace
}  // namespace brelvo::maker::corpus

#endif
