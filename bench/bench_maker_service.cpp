// build_local_maker through the dispatcher, as the page calls it, for a
// 1280 x 1280 picture (a PNG icon of the system's theme, scaled and cut):
// picture-only with the snapshot cache missed every time (each run under
// another project), picture-only with the snapshot cached, a native
// keychain build with the snapshot cached, and the same build as the page
// sends it on a change of a setting: the picture named by the build that
// sent it and the preview it already shows.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/call.h"
#include "commands/dispatcher.h"
#include "common/base64.h"
#include "common/json.h"
#include "desktop/command_modules.h"
#include "native_maker/maker_state.h"

namespace {

using namespace brelvo;

// Times the build_local_maker command through a real dispatcher, with one whole call as the
// measured unit. The icon is turned into one Base64 picture text, args wraps it into a call's
// JSON, and Service sends that call and blocks until the reply channel answers. Project and job
// numbers decide what each call can reuse: run keeps project 0 for cached cases and takes a new
// project per iteration for cold ones. The named-picture case first sends a full build as job 1,
// then refers to that job and to the preview hash read from its reply.
constexpr const char* kIcon = "/usr/share/icons/Adwaita/512x512/places/user-home.png";
constexpr std::uint64_t kSide = 1280;

// The icon scaled three times by whole pixels and cut to 1280 x 1280.
std::string picture_base64() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, kIcon)) return {};
  // The format must be set before PNG_IMAGE_SIZE is asked, since the size depends on it: four
  // bytes a pixel here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> icon(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, icon.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> out(kSide * kSide * 4);
  for (std::uint64_t y = 0; y < kSide; ++y) {
    for (std::uint64_t x = 0; x < kSide; ++x) {
      // Each icon pixel covers 3 x 3 output pixels, so x = 1279 reads column 426; the icon must
      // measure at least 427 pixels each way.
      const std::uint8_t* from = &icon[((y / 3) * image.width + x / 3) * 4];
      std::copy(from, from + 4, &out[(y * kSide + x) * 4]);
    }
  }
  return base64::encode(out);
}

// The order of the fields matters: members are built in the order they are declared, and the
// dispatcher's initialiser uses both the runtime and, through states(), the maker.
struct Service {
  Service() : maker(std::make_shared<MakerState>()), dispatcher(table(), states(), runtime) {}

  static CommandTable table() { return std::move(build_command_table()).value(); }
  std::shared_ptr<ManagedStates> states() {
    auto all = std::make_shared<ManagedStates>();
    all->manage(maker);
    return all;
  }

  // Turns the asynchronous reply into a blocking call. The reply lambda holds the promise by
  // reference, so the wait on the future also keeps that local alive until the outcome has
  // arrived.
  CommandOutcome call(json::Json args) {
    std::promise<CommandOutcome> answered;
    auto answer = answered.get_future();
    deliver_call(dispatcher, Call{"build_local_maker", std::move(args), "main",
                                  ReplyChannel([&answered](CommandOutcome outcome) {
                                    answered.set_value(std::move(outcome));
                                  })});
    return answer.get();
  }

  runtime::Runtime runtime;
  std::shared_ptr<MakerState> maker;
  CommandDispatcher dispatcher;
};

std::string uuid_of(std::uint64_t n) {
  char text[40];
  // The remainder keeps the number within the 12 digits of the last group: 42 ends in
  // 000000000042. The fixed 4 and 8 give the text the form of a version 4 UUID.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu",
                static_cast<unsigned long long>(n % 1'000'000'000'000ULL));
  return text;
}

// run calls this inside its timed loop, so copying the picture's text, 8,738,136 characters for
// 6,553,600 bytes, is part of the measured time.
json::Json args(const std::string& rgba, std::uint64_t project, std::uint64_t job,
                bool image_only) {
  return json::Json{
      {"connection", {{"url", "http://127.0.0.1:4318"}, {"token", std::string(32, 't')}}},
      {"request",
       {{"mode", "keychain"},
        {"values", json::Json::object()},
        {"image", {{"width", kSide}, {"height", kSide}, {"rgba", rgba}}}}},
      {"projectId", uuid_of(project)},
      {"jobId", uuid_of(job)},
      {"imageOnly", image_only}};
}

void run(benchmark::State& state, bool image_only, bool cached) {
  static const std::string rgba = picture_base64();
  if (rgba.empty()) {
    state.SkipWithError("no picture");
    return;
  }
  Service service;
  std::uint64_t n = 1;
  // Fills the cache for project 0 outside the timed loop. It takes job 1, so the timed jobs start
  // at 2, and it is picture-only even when native builds are timed after it.
  if (cached && !service.call(args(rgba, 0, n++, true))) {
    state.SkipWithError("warm-up build failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Read before n++ below, so a cold run's project and job share a number: 1 and 1, then 2 and
    // 2.
    std::uint64_t project = cached ? 0 : n;
    auto outcome = service.call(args(rgba, project, n++, image_only));
    if (!outcome) {
      state.SkipWithError(failure_json(outcome.error()).c_str());
      return;
    }
    bytes = outcome->bytes.size();
  }
  state.counters["replyBytes"] = static_cast<double>(bytes);
}

// The header's previewHash of a build's container.
std::string preview_hash(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8) return {};
  // The header's length is little-endian in bytes 4 to 7: 44, 1, 0, 0 means 44 + 256 = 300. The
  // JSON starts at byte 8, and the read is cut to the bytes that are there.
  const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24);
  auto header = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8,
                                             std::min<std::size_t>(length, bytes.size() - 8)));
  if (!header || !header->contains("previewHash")) return {};
  return (*header)["previewHash"].get<std::string>();
}

void BM_NativeKeychainNamedPicture(benchmark::State& state) {
  static const std::string rgba = picture_base64();
  if (rgba.empty()) {
    state.SkipWithError("no picture");
    return;
  }
  Service service;
  auto sent = service.call(args(rgba, 0, 1, false));
  if (!sent) {
    state.SkipWithError("the build that sends the picture failed");
    return;
  }
  json::Json named = args("", 0, 2, false);
  // Job 1 is the build above that carried the pixels; these calls send no pixels of their own and
  // name that job instead.
  named["imageFrom"] = uuid_of(1);
  named["knownPreview"] = preview_hash(sent->bytes);
  std::uint64_t n = 2;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Gives every timed call a job number of its own, from 2 on, while project, picture and known
    // preview stay the same.
    named["jobId"] = uuid_of(n++);
    auto outcome = service.call(named);
    if (!outcome) {
      state.SkipWithError(failure_json(outcome.error()).c_str());
      return;
    }
    bytes = outcome->bytes.size();
  }
  state.counters["replyBytes"] = static_cast<double>(bytes);
}

void BM_PictureOnlyCold(benchmark::State& state) {
  run(state, true, false);
}
void BM_PictureOnlyCached(benchmark::State& state) {
  run(state, true, true);
}
void BM_NativeKeychainCached(benchmark::State& state) {
  run(state, false, true);
}

// Real time counts what other threads do while the call waits. A fixed iteration count spares the
// library its trial runs, each of which would set up a Service again.
BENCHMARK(BM_PictureOnlyCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PictureOnlyCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_NativeKeychainCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NativeKeychainNamedPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
