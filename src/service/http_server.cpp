#include "service/http_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/json.h"
#include "service/http_connection.h"

namespace brelvo::service {

namespace {

constexpr std::string_view kBodyTooLarge = "Yêu cầu vượt giới hạn kích thước";
constexpr std::string_view kOtherHost = "Yêu cầu gửi tới một địa chỉ khác, không phải service này";

std::string error_body(std::string_view message) {
  std::string body;
  json::Writer(body).begin_object().key("error").string(message).end_object();
  return body;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  std::string text(host);
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

struct HttpServer::Impl {
  Impl(PublisherService& service, ConnectionLimits limits)
      : service(service), server(limits, service.settings().max_body_bytes) {}

  // A page on another site whose name now leads to this computer sends
  // its own name as Host; only our own address is answered.
  bool addressed_to_us(const httplib::Request& in) const {
    const std::string host = lower(in.get_header_value("Host"));
    return std::find(own_hosts.begin(), own_hosts.end(), host) != own_hosts.end();
  }

  void answer(const httplib::Request& in, httplib::Response& out) {
    if (!addressed_to_us(in)) {
      out.status = 421;
      out.set_header("Access-Control-Allow-Origin", "*");
      out.set_content(error_body(kOtherHost), "application/json");
      return;
    }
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
  ConnectionServer server;
  std::vector<std::string> own_hosts;  // "127.0.0.1:4318" and the like, set by bind
};

HttpServer::HttpServer(PublisherService& service, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(service, limits)) {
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
  server.set_payload_max_length(service.settings().max_body_bytes + 1);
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
      out.set_content(error_body(kBodyTooLarge), "application/json");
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
  impl_->server.widen_listen_queue();
  const std::string suffix = ":" + std::to_string(bound);
  impl_->own_hosts = {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") {
    impl_->own_hosts.push_back(lower(host) + suffix);
  }
  return bound;
}

Status HttpServer::listen() {
  if (!impl_->server.listen_after_bind()) return unexpected(std::string("the server stopped"));
  return {};
}

bool HttpServer::running() const {
  return impl_->server.is_running();
}

void HttpServer::serve_connection(int socket) {
  impl_->server.serve_socket(socket);
}

void HttpServer::stop() {
  // A stop before the server runs is not seen by the library; waking the
  // connections then would end those of a later listen at once.
  if (!impl_->server.is_running()) return;
  impl_->server.wake_connections();
  impl_->server.stop();
}

}  // namespace brelvo::service
