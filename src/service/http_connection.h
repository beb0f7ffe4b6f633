// One connection of the HTTP server at a time, under whole-request
// deadlines: cpp-httplib's server with its own connection loop, whose
// stream gives each request a deadline (its headers first, then a body
// time that follows the declared size) instead of the library's time-out
// per read, and with a thread per connection from a pool that grows. A
// stop wakes every waiting connection at once.
#pragma once

#include <httplib.h>

#include "service/http_server.h"

namespace brelvo::service {

class ConnectionServer : public httplib::Server {
 public:
  ConnectionServer(ConnectionLimits limits, std::size_t max_body_bytes);
  ~ConnectionServer() override;

  // Lets the kernel queue many connections that wait to be accepted (the
  // library listens with a queue of 5).
  void widen_listen_queue();
  // Ends every connection's wait; call before stop().
  void wake_connections();

  // Serves one connected socket to its end and closes it, as the accept
  // loop does for each connection it takes.
  bool serve_socket(socket_t sock) { return process_and_close_socket(sock); }

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ConnectionLimits limits_;
  const std::size_t max_body_bytes_;
  int wake_fd_ = -1;  // an eventfd, readable once the server stops
};

}  // namespace brelvo::service
