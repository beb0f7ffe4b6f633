// brelvo-service: the publisher service on this computer, at
// http://127.0.0.1:4318 (BRELVO_SERVICE_PORT overrides the port, 0 picks a
// free one and prints it; BRELVO_TEMPLATE_DIR names the folder of the
// template packs it serves under /template-libraries/). Its token is made
// at first start in "<data folder>/service/service-token"; the builds run
// the desktop's builder commands. SIGINT or SIGTERM stops it.
//
//   brelvo-service            serves until stopped
//   brelvo-service --token    prints the token file's path and exits
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "desktop/app_setup.h"
#include "desktop/command_modules.h"
#include "platform/build_memory.h"
#include "service/http_server.h"
#include "service/publisher_service.h"
#include "service/service_token.h"

namespace {

using namespace brelvo;

int failed(const std::string& reason) {
  std::fprintf(stderr, "brelvo-service: %s\n", reason.c_str());
  return 1;
}

int port_setting() {
  const char* text = std::getenv("BRELVO_SERVICE_PORT");
  if (text == nullptr || *text == '\0') return service::kServicePort;
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) return -1;
  return static_cast<int>(port);
}

}  // namespace

int main(int argc, char** argv) {
  platform::keep_build_memory_mapped();
  // Signals are taken by one thread with sigwait, so block them everywhere
  // before any thread starts; SIGPIPE is ignored process-wide.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto data_dir = resolve_app_data_dir();
  if (!data_dir) return failed(data_dir.error());
  const std::filesystem::path service_dir = service::service_data_dir(*data_dir);
  if (argc == 2 && std::strcmp(argv[1], "--token") == 0) {
    std::printf("%s\n", (service_dir / service::kTokenFile).c_str());
    return 0;
  }
  if (argc != 1) return failed("usage: brelvo-service [--token]");
  const int port = port_setting();
  if (port < 0) return failed("BRELVO_SERVICE_PORT is no port number");

  auto token = service::load_or_create_token(service_dir);
  if (!token) return failed(token.error());
  auto states = setup_app_states(service_dir);
  if (!states) return failed(states.error());
  auto table = build_command_table();
  if (!table) return failed(table.error());

  runtime::Runtime runtime;
  {
    CommandDispatcher dispatcher(std::move(table).value(), std::move(states).value(), runtime);
    service::ServiceSettings settings;
    settings.token = std::move(token).value();
    if (const char* templates = std::getenv("BRELVO_TEMPLATE_DIR"); templates && *templates)
      settings.template_dir = std::filesystem::path(templates);
    if (const char* runtimes = std::getenv("BRELVO_TEMPLATE_RUNTIME_DIR"); runtimes && *runtimes)
      settings.runtime_dir = std::filesystem::path(runtimes);
    service::PublisherService publisher(dispatcher, std::move(settings));
    service::HttpServer server(publisher);
    auto bound = server.bind(std::string(service::kServiceHost), port);
    if (!bound) return failed(bound.error());
    std::printf("brelvo-service: listening on http://%s:%d\n", service::kServiceHost.data(),
                *bound);
    std::fflush(stdout);

    // A stop that comes before the server listens is repeated until it
    // takes; the stopper's own wait ends with a signal of our own.
    std::atomic<bool> served{false};
    std::thread stopper([&server, &served, stop_signals] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      while (!served.load()) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    Status listened = server.listen();
    served = true;
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (!listened) std::fprintf(stderr, "brelvo-service: %s\n", listened.error().c_str());
  }
  runtime.shutdown();
  return 0;
}
