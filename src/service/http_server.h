// The HTTP transport of the publisher service (cpp-httplib): binds to a
// loopback address only, answers only requests addressed to that address
// (421 for any other Host, so that a page whose name was rebound to this
// computer reads nothing), bounds request bodies and header sizes, and
// hands every request to PublisherService::handle. `listen` blocks until
// `stop`.
//
// Every request has a deadline as a whole: its request line and headers
// within `header_time`, its body within a time that follows its size. A
// connection that sends slowly, or waits between requests, holds only a
// thread of its own: connections get threads as they come (up to
// `max_connection_threads`), so slow or idle ones never hold up the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/expected.h"
#include "service/publisher_service.h"

namespace brelvo::service {

inline constexpr int kServicePort = 4318;
inline constexpr std::string_view kServiceHost = "127.0.0.1";

struct ConnectionLimits {
  std::chrono::milliseconds header_time{5'000};
  // A body has this long plus one second per `body_bytes_per_second`.
  std::chrono::milliseconds body_time{10'000};
  std::size_t body_bytes_per_second = 1024 * 1024;
  std::chrono::milliseconds idle_time{5'000};    // between requests of a kept-alive connection
  std::chrono::milliseconds write_time{30'000};  // for each part of a reply to leave
  std::size_t max_connection_threads = 512;
};

class HttpServer {
 public:
  explicit HttpServer(PublisherService& service, ConnectionLimits limits = {});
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

  // Serves one connected stream socket (closing it at the end) on the
  // calling thread, as listen() serves each connection it accepts; call
  // after bind. For connections made by other means than the listening
  // socket: one end of a socket pair in a test.
  void serve_connection(int socket);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 127.0.0.0/8, "localhost" and "::1".
bool is_loopback_host(std::string_view host);

}  // namespace brelvo::service
