// The local publisher service over a real loopback socket: the catalogue
// round trip, and a maker keychain job (submit, poll every 2 ms, mesh)
// beside the same build through the desktop command (build_local_maker
// through the dispatcher). Both builds use one project, so after the first
// run the picture's snapshot is cached in both.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/call.h"
#include "commands/dispatcher.h"
#include "common/base64.h"
#include "common/json.h"
#include "desktop/app_setup.h"
#include "desktop/command_modules.h"
#include "service/http_server.h"
#include "service/publisher_service.h"
#include "service/service_jobs.h"

namespace {

using namespace brelvo;

constexpr const char* kIcon = "/usr/share/icons/Adwaita/512x512/places/user-home.png";
constexpr const char* kProject = "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f";
const std::string kToken(64, 'b');

json::Json keychain_request() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint8_t> rgba;
  if (png_image_begin_read_from_file(&image, kIcon)) {
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) rgba.clear();
  }
  return json::Json{
      {"mode", "keychain"},
      {"values", json::Json::object()},
      {"image",
       {{"width", image.width}, {"height", image.height}, {"rgba", base64::encode(rgba)}}}};
}

std::string job_id(std::uint64_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu",
                static_cast<unsigned long long>(n));
  return text;
}

// A dispatcher over the real states in a fresh data folder, the service
// and its HTTP server on a free loopback port.
struct Rig {
  Rig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelvo-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    dispatcher =
        std::make_unique<CommandDispatcher>(std::move(build_command_table()).value(),
                                            std::move(setup_app_states(folder)).value(), runtime);
    service::ServiceSettings settings;
    settings.token = kToken;
    publisher = std::make_unique<service::PublisherService>(*dispatcher, settings);
    server = std::make_unique<service::HttpServer>(*publisher);
    port = server->bind("127.0.0.1", 0).value_or(0);
    thread = std::thread([this] { (void)server->listen(); });
    while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Rig() {
    server->stop();
    thread.join();
    server.reset();
    publisher.reset();
    dispatcher.reset();
    runtime.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  runtime::Runtime runtime;
  std::unique_ptr<CommandDispatcher> dispatcher;
  std::unique_ptr<service::PublisherService> publisher;
  std::unique_ptr<service::HttpServer> server;
  int port = 0;
  std::thread thread;
};

Rig& rig() {
  static Rig* shared = new Rig();  // lives until the process ends
  return *shared;
}

const httplib::Headers& auth() {
  static const httplib::Headers headers = {{"Authorization", "Bearer " + kToken}};
  return headers;
}

void BM_CatalogueRoundTrip(benchmark::State& state) {
  httplib::Client client("127.0.0.1", rig().port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto reply = client.Get("/v1/catalog", auth());
    if (!reply || reply->status != 200) {
      state.SkipWithError("catalogue failed");
      break;
    }
    benchmark::DoNotOptimize(reply->body.data());
  }
}
BENCHMARK(BM_CatalogueRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_KeychainJobThroughService(benchmark::State& state) {
  httplib::Client client("127.0.0.1", rig().port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  const json::Json parameters = keychain_request();
  // Across repetitions too: a key used before answers its old job at once.
  static std::uint64_t n = 1;
  for (auto _ : state) {
    json::Json request = {
        {"schemaVersion", 1},   {"projectId", kProject},    {"revision", n},
        {"operation", "maker"}, {"parameters", parameters}, {"idempotencyKey", job_id(n)}};
    ++n;
    auto submitted = client.Post("/v1/jobs", auth(), json::dump(request), "application/json");
    if (!submitted || submitted->status != 202) {
      state.SkipWithError("submit failed");
      break;
    }
    const std::string id = json::parse(submitted->body).value()["jobId"];
    std::string status;
    while (status != "succeeded" && status != "failed" && status != "cancelled") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      auto polled = client.Get("/v1/jobs/" + id, auth());
      status = json::parse(polled->body).value()["status"];
    }
    auto mesh = client.Get("/v1/jobs/" + id + "/mesh", auth());
    if (status != "succeeded" || !mesh || mesh->status != 200) {
      state.SkipWithError("the job failed");
      break;
    }
    state.counters["mesh_bytes"] = static_cast<double>(mesh->body.size());
  }
}
BENCHMARK(BM_KeychainJobThroughService)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeychainThroughDesktopCommand(benchmark::State& state) {
  const json::Json request = keychain_request();
  const json::Json connection = {{"url", "http://127.0.0.1:4318"}, {"token", kToken}};
  std::uint64_t n = 1'000'000;
  for (auto _ : state) {
    json::Json args = {{"connection", connection},
                       {"request", request},
                       {"projectId", kProject},
                       {"jobId", job_id(n++)},
                       {"knownPreview", nullptr}};
    CommandOutcome outcome =
        service::call_command(*rig().dispatcher, "build_local_maker", std::move(args));
    if (!outcome) {
      state.SkipWithError("the build failed");
      break;
    }
    benchmark::DoNotOptimize(outcome->bytes.data());
  }
}
BENCHMARK(BM_KeychainThroughDesktopCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
