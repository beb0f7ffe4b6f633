#include "service/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/socket.h>

namespace brelvo::service {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  std::string text(host);
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

struct HttpServer::Impl {
  explicit Impl(PublisherService& service) : service(service) {}

  void answer(const httplib::Request& in, httplib::Response& out) {
    HttpRequest request;
    request.method = in.method;
    request.path = in.path;
    for (const auto& [key, value] : in.params) request.query.emplace(key, value);
    for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
    request.body = in.body;
    HttpResponse response = service.handle(request);
    out.status = response.status;
    for (auto& [key, value] : response.headers) out.set_header(key, value);
    if (!response.content_type.empty()) {
      out.set_content(std::move(response.body), response.content_type.c_str());
    }
  }

  PublisherService& service;
  httplib::Server server;
};

HttpServer::HttpServer(PublisherService& service) : impl_(std::make_unique<Impl>(service)) {
  httplib::Server& server = impl_->server;
  // One byte past the service's own limit reaches the service, which
  // answers it with its 413; anything larger is cut off by the server.
  // SO_REUSEADDR lets a restarted service bind while its old connections
  // linger in TIME_WAIT; SO_REUSEPORT (the library's default) stays off,
  // so a second service can never share the address.
  server.set_socket_options([](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // Headers and body go out as separate writes: without this, each reply
  // on a kept-alive connection waits for the client's delayed ACK.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(service.settings().max_body_bytes + 1);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(60, 0);
  server.set_keep_alive_max_count(100);
  auto handler = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    impl->answer(in, out);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Options(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  // A body over the server's limit never reaches the handler.
  server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (out.status == 413) {
      out.set_header("Access-Control-Allow-Origin", "*");
      out.set_content("{\"error\":\"Yêu cầu vượt giới hạn kích thước\"}", "application/json");
    }
  });
}

HttpServer::~HttpServer() {
  stop();
}

Expected<int> HttpServer::bind(const std::string& host, int port) {
  if (!is_loopback_host(host)) return unexpected("refusing to listen beyond loopback: " + host);
  int bound = port == 0 ? impl_->server.bind_to_any_port(host.c_str())
                        : (impl_->server.bind_to_port(host.c_str(), port) ? port : -1);
  if (bound <= 0) return unexpected("cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

Status HttpServer::listen() {
  if (!impl_->server.listen_after_bind()) return unexpected(std::string("the server stopped"));
  return {};
}

bool HttpServer::running() const {
  return impl_->server.is_running();
}

void HttpServer::stop() {
  impl_->server.stop();
}

}  // namespace brelvo::service
