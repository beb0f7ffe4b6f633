// Parsing and re-writing a 12 MiB JSON document shaped like a build reply
// (many parts with long float arrays and nested settings objects).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "common/json.h"

namespace {

// The fixed seed repeats the same coordinates on each run. The size is checked only between parts,
// so the result passes the target by up to one part plus the closing brackets.
std::string make_document(std::size_t target_bytes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-120.0f, 120.0f);
  std::string out;
  brelvo::json::Writer w(out);
  w.begin_object().key("parts").begin_array();
  int index = 0;
  while (out.size() < target_bytes) {
    w.begin_object().key("name").string("Lớp " + std::to_string(index++)).key("color").string("#a1b2c3");
    w.key("extra").begin_object().key("z0").f64(0.4).key("bevelable").boolean(true).end_object();
    w.key("triangles").begin_array();
    // 900 floats make 100 triangles of three points with three coordinates each.
    for (int i = 0; i < 900; ++i) w.f32(coordinate(random));
    w.end_array().end_object();
  }
  w.end_array().end_object();
  return out;
}

// Built on first use and shared by both benchmarks; 12u << 20 is 12,582,912 bytes.
const std::string& document() {
  static const std::string text = make_document(12u << 20);
  return text;
}

void BM_ParseJson12MiB(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto tree = brelvo::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJson12MiB)->Unit(benchmark::kMillisecond);

void BM_WriteJson12MiB(benchmark::State& state) {
  // Parsed once before the loop, so only the writing is timed.
  auto tree = brelvo::json::parse(document());
  for (auto _ : state) {
    std::string out = brelvo::json::dump(*tree);
    benchmark::DoNotOptimize(out);
  }
  // The rate counts the bytes of the source document, not those of the text written.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_WriteJson12MiB)->Unit(benchmark::kMillisecond);

}  // namespace
