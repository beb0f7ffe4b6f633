// Fuzz entry for the publisher service as a local program reaches it: the
// input is the raw bytes a client sends on one connection (one request or
// several kept alive), read by the service's HTTP server from one end of a
// socket pair, with its Host check, its token check and its routes behind
// it. Job submissions are read and checked in full and then refused by a
// queue of length zero, so no build ever runs.
//
// What must hold: every connection ends; no reply carries the service's
// token; no reply carries a file from outside the template folders (the
// folder holds a link to such a file, which must never be followed).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "commands/command.h"
#include "commands/dispatcher.h"
#include "fuzz/fuzz_support.h"
#include "service/http_server.h"
#include "service/publisher_service.h"

namespace {

using namespace brelvo;
namespace fs = std::filesystem;

const std::string kToken(64, 'a');
constexpr std::string_view kSecret = "outside-the-template-folder";

fs::path make_folders() {
  const fs::path root = fuzzing::scratch_folder();
  fs::create_directories(root / "templates" / "packs");
  fs::create_directories(root / "runtime" / "plyform");
  std::ofstream(root / "secret.json") << kSecret;
  std::ofstream(root / "templates" / "index.json") << R"({"packs":["packs/a.json"]})";
  std::ofstream(root / "templates" / "packs" / "a.json") << R"({"templates":[]})";
  std::ofstream(root / "runtime" / "plyform" / "program.js") << "export {};";
  fs::create_symlink(root / "secret.json", root / "templates" / "link.json");
  fs::create_symlink(root, root / "templates" / "up");
  fs::create_symlink(root / "secret.json", root / "runtime" / "plyform" / "link.js");
  return root;
}

struct Service {
  Service() : folders(make_folders()) {
    auto table = CommandRegistry().build();
    if (!table) std::abort();
    dispatcher = std::make_unique<CommandDispatcher>(std::move(table).value(),
                                                     std::make_shared<ManagedStates>(), runtime);
    service::ServiceSettings settings;
    settings.token = kToken;
    settings.template_dir = folders / "templates";
    settings.runtime_dir = folders / "runtime";
    settings.max_queued_jobs = 0;
    settings.max_body_bytes = 1 << 20;
    publisher = std::make_unique<service::PublisherService>(*dispatcher, settings);
    server = std::make_unique<service::HttpServer>(*publisher);
    auto bound = server->bind("127.0.0.1", 0);
    if (!bound) std::abort();
    port = std::to_string(*bound);
  }

  // The seeds address the service at its usual port; this one listens on
  // a free port (it never accepts), so ":4318" stands for the bound one.
  std::string addressed(const std::uint8_t* data, std::size_t size) const {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = bytes.find(":4318"); at != std::string::npos;
         at = bytes.find(":4318", at + 1 + port.size())) {
      bytes.replace(at + 1, 4, port);
    }
    return bytes;
  }

  fs::path folders;
  runtime::Runtime runtime{runtime::RuntimeOptions{1, 2}};
  std::unique_ptr<CommandDispatcher> dispatcher;
  std::unique_ptr<service::PublisherService> publisher;
  std::unique_ptr<service::HttpServer> server;
  std::string port;
};

Service& service_under_test() {
  static Service* service = new Service();  // lives as long as the process
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Service& service = service_under_test();
  const std::string request = service.addressed(data, size);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  // The client sends everything and closes its sending side while another
  // thread takes the replies, so that neither side ever waits on the other.
  std::thread sender([&] {
    std::size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = ::send(ends[0], request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(ends[0], SHUT_WR);
  });
  std::string replies;
  std::thread receiver([&] {
    char buffer[16384];
    for (;;) {
      ssize_t n = ::recv(ends[0], buffer, sizeof buffer, 0);
      if (n <= 0) break;
      replies.append(buffer, static_cast<std::size_t>(n));
    }
  });
  service.server->serve_connection(ends[1]);
  sender.join();
  receiver.join();
  ::close(ends[0]);
  if (replies.find(kToken) != std::string::npos) std::abort();
  if (replies.find(kSecret) != std::string::npos) std::abort();
  return 0;
}
