// Replaying 100 mixed edits (tests/maker/edit_corpus.h) on the snapshot of
// a 1280 x 1280 photo-like picture, re-tracing of every colour included.
// Its WebAssembly twin is bench/maker_edits_wasm.mjs, which can only reach
// the core through the C interface: it times the "snapshot" operation with
// and without the edit list and reports the difference, so the C-interface
// benchmarks here do the same for the ratio between the two builds.
#include <benchmark/benchmark.h>

#include "../tests/maker/edit_corpus.h"
#include "common/base64.h"
#include "maker/digest.h"
#include "maker/edit.h"
#include "maker/maker_api.h"
#include "maker/snapshot.h"

namespace {

using namespace brelvo;
using namespace brelvo::maker;

constexpr std::uint64_t kSide = 1280;
constexpr std::uint64_t kEdits = 100;
constexpr std::int64_t kColours = 4;  // the default keychain palette has 4

const testing::TestPicture& picture() {
  static const testing::TestPicture p = testing::photo_like(kSide, kSide, 6);
  return p;
}

const json::Json& edits() {
  static const json::Json list = testing::mixed_edits(kSide, kSide, kEdits, kColours);
  return list;
}

// apply_maker_edit alone, on a snapshot built once.
void BM_ReplayHundredEdits(benchmark::State& state) {
  const CancelFlag cancel;
  auto snapshot =
      build_maker_snapshot("keychain", {}, kSide, kSide, base64::encode(picture().rgba), cancel);
  if (!snapshot) {
    state.SkipWithError(snapshot.error().c_str());
    return;
  }
  MakerRequest request;
  request.mode = "keychain";
  request.image.width = kSide;
  request.image.height = kSide;
  for (const auto& edit : edits()) request.edits.push_back(edit);
  for (auto _ : state) {
    auto edited = apply_maker_edit(*snapshot, request, cancel);
    if (!edited) {
      state.SkipWithError(edited.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(edited);
  }
}
BENCHMARK(BM_ReplayHundredEdits)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first 16 hexadecimal digits of the SHA-256 of the bytes, as the
// WebAssembly benchmark prints them.
std::string short_digest(const std::uint8_t* data, std::size_t size) {
  Sha256 hash;
  hash.update(std::span<const std::uint8_t>(data, size));
  const auto sum = hash.finish();
  static const char* kHex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) text += {kHex[sum[i] >> 4], kHex[sum[i] & 15]};
  return text;
}

void run_snapshot_operation(benchmark::State& state, const std::string& call) {
  std::string digest;
  for (auto _ : state) {
    BrelvoMakerResult* result = brelvo_maker_run("snapshot", call.data(), call.size());
    if (!brelvo_maker_result_ok(result)) state.SkipWithError("snapshot operation failed");
    benchmark::DoNotOptimize(brelvo_maker_result_data(result));
    if (digest.empty()) {
      digest = short_digest(brelvo_maker_result_data(result), brelvo_maker_result_size(result));
    }
    brelvo_maker_result_free(result);
  }
  state.SetLabel("sha256 " + digest);
}

// The "snapshot" operation with the 100 edits, and without: their
// difference is the replay as the WebAssembly benchmark measures it.
void BM_SnapshotOperationWithHundredEdits(benchmark::State& state) {
  run_snapshot_operation(
      state, testing::maker_call_with_edits("keychain", json::Json::object(), picture(), edits()));
}
BENCHMARK(BM_SnapshotOperationWithHundredEdits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnapshotOperationWithoutEdits(benchmark::State& state) {
  run_snapshot_operation(state, testing::maker_call("keychain", json::Json::object(), picture()));
}
BENCHMARK(BM_SnapshotOperationWithoutEdits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
