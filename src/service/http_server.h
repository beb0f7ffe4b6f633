// The HTTP transport of the publisher service (cpp-httplib): binds to a
// loopback address only, bounds request bodies and header sizes, and hands
// every request to PublisherService::handle. `listen` blocks until `stop`.
#pragma once

#include <memory>
#include <string>

#include "common/expected.h"
#include "service/publisher_service.h"

namespace brelvo::service {

inline constexpr int kServicePort = 4318;
inline constexpr std::string_view kServiceHost = "127.0.0.1";

class HttpServer {
 public:
  explicit HttpServer(PublisherService& service);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host` (which must be a loopback address) and `port`; port 0
  // picks a free one. Answers the bound port.
  Expected<int> bind(const std::string& host, int port);
  // Serves until stop(); call after bind.
  Status listen();
  // True while listen() serves; stop() before that point is not seen by
  // a listen() that starts later, so callers on other threads wait for it.
  bool running() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 127.0.0.0/8, "localhost" and "::1".
bool is_loopback_host(std::string_view host);

}  // namespace brelvo::service
