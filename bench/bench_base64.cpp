// Strict Base64 decoding and encoding of a picture-sized payload: 6,553,602
// bytes, whose text is 8,738,136 characters (the largest RGBA picture text
// a maker request may carry is just under 8.8 MB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/base64.h"

namespace {

constexpr std::size_t kBytes = 6'553'602;

std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> bytes(kBytes);
  std::uint32_t state = 0x12345678u;  // xorshift: incompressible, repeatable
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

void BM_Base64DecodeStrict(benchmark::State& state) {
  const std::string text = brelvo::base64::encode(payload());
  for (auto _ : state) {
    auto bytes = brelvo::base64::decode(text);
    if (!bytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["chars"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeStrict)->Unit(benchmark::kMillisecond);

void BM_Base64Encode(benchmark::State& state) {
  const auto bytes = payload();
  for (auto _ : state) {
    auto text = brelvo::base64::encode(bytes);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

}  // namespace
