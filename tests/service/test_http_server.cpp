// The service over a real socket: loopback only, its own Host only, the
// token, the body limit and the digest header as a browser's client sees
// them, and connections that send slowly or not at all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "service/http_server.h"
#include "service_rig.h"

namespace brelvo {
namespace {

struct RunningServer {
  explicit RunningServer(service::ServiceSettings settings = testing::ServiceRig::defaults(),
                         service::ConnectionLimits limits = {})
      : rig(std::move(settings)), server(rig.service, limits) {
    auto bound = server.bind("127.0.0.1", 0);
    EXPECT_TRUE(bound) << bound.error();
    port = bound ? *bound : 0;
    thread = std::thread([this] { (void)server.listen(); });
    EXPECT_TRUE(testing::eventually([this] { return server.running(); }));
  }
  ~RunningServer() {
    server.stop();
    thread.join();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);  // a safety net only
    return c;
  }

  testing::ServiceRig rig;
  service::HttpServer server;
  int port = 0;
  std::thread thread;
};

// A plain client socket to 127.0.0.1:port; -1 when it cannot connect.
int connect_to(int port, bool wait = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && !(errno == EINPROGRESS && !wait)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads until the server closes the connection (or 20 s pass).
std::string read_to_end(int fd) {
  std::string all;
  char block[4096];
  for (int i = 0; i < 2000; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) == 0) continue;
    ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) break;
    all.append(block, static_cast<std::size_t>(n));
  }
  return all;
}

TEST(ServiceHttp, ListensOnLoopbackOnly) {
  EXPECT_TRUE(service::is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(service::is_loopback_host("127.1.2.3"));
  EXPECT_TRUE(service::is_loopback_host("localhost"));
  EXPECT_FALSE(service::is_loopback_host("0.0.0.0"));
  EXPECT_FALSE(service::is_loopback_host("192.168.1.5"));
  testing::ServiceRig rig;
  service::HttpServer server(rig.service);
  EXPECT_FALSE(server.bind("0.0.0.0", 0));

  // A second service never shares the address of a running one.
  RunningServer running;
  service::HttpServer second(rig.service);
  EXPECT_FALSE(second.bind("127.0.0.1", running.port));
}

TEST(ServiceHttp, TokenBodyLimitAndDigestOverTheWire) {
  service::ServiceSettings settings = testing::ServiceRig::defaults();
  settings.max_body_bytes = 4 * 1024 * 1024;
  RunningServer running(settings);
  auto client = running.client();
  const httplib::Headers auth = {{"Authorization", "Bearer " + testing::kServiceToken}};

  auto refused = client.Get("/v1/catalog");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  auto catalog = client.Get("/v1/catalog", auth);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->status, 200);
  EXPECT_EQ(catalog->get_header_value("Access-Control-Allow-Origin"), "*");

  auto large = client.Post("/v1/jobs", auth, std::string(settings.max_body_bytes + 10, ' '),
                           "application/json");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);

  auto submitted = client.Post("/v1/jobs", auth,
                               json::dump(testing::job_request(testing::keychain_parameters())),
                               "application/json");
  ASSERT_TRUE(submitted);
  ASSERT_EQ(submitted->status, 202) << submitted->body;
  const std::string id = json::parse(submitted->body).value()["jobId"];
  running.rig.wait_for(id);
  auto stl = client.Get("/v1/jobs/" + id + "/artifact?format=stl", auth);
  ASSERT_TRUE(stl);
  EXPECT_EQ(stl->status, 200);
  EXPECT_EQ(stl->get_header_value("X-Artifact-SHA256"), testing::hex_sha256(stl->body));
}

// Connections that have begun a request and send nothing more, more of
// them than the library ever had workers, hold nothing but themselves:
// the catalogue answers beside them.
TEST(ServiceHttp, SlowConnectionsDoNotHoldUpOtherRequests) {
  RunningServer running;
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) {
    int fd = connect_to(running.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /v1/catalog HTTP/1.1\r\nHo"));
    slow.push_back(fd);
  }
  auto client = running.client();
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  const httplib::Headers auth = {{"Authorization", "Bearer " + testing::kServiceToken}};
  for (int i = 0; i < 3; ++i) {
    auto catalog = client.Get("/v1/catalog", auth);
    ASSERT_TRUE(catalog) << "no answer while slow connections wait, try " << i;
    EXPECT_EQ(catalog->status, 200);
  }
  for (int fd : slow) ::close(fd);
}

// A request has a deadline as a whole: one that trickles in byte after
// byte, each well within any time between reads, is cut off, in its
// headers as in its body, and so is a connection that never sends.
TEST(ServiceHttp, ARequestThatTricklesInIsCutOffAtItsDeadline) {
  service::ConnectionLimits limits;
  limits.header_time = std::chrono::milliseconds(300);
  limits.body_time = std::chrono::milliseconds(300);
  limits.idle_time = std::chrono::milliseconds(300);
  RunningServer running(testing::ServiceRig::defaults(), limits);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(running.port) + "\r\n";
  const std::string body_head =
      "POST /v1/jobs HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n";
  struct Case {
    const char* what;
    std::string first;    // sent at once
    std::string trickle;  // then one byte at a time
  };
  const std::vector<Case> cases = {
      {"headers", "GET /v1/catalog HTTP/1.1\r\n", "X-Slow: " + std::string(8000, 'a')},
      {"body", body_head, std::string(100000, ' ')},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) {
    int fd = connect_to(running.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(c.first.empty() || send_text(fd, c.first));
    bool cut_off = false;
    // At most 20 s of trickling; the deadline is 0.3 s.
    for (std::size_t i = 0; i < 400 && !cut_off; ++i) {
      if (i < c.trickle.size() && !send_text(fd, c.trickle.substr(i, 1))) cut_off = true;
      pollfd p{fd, POLLIN, 0};
      if (!cut_off && ::poll(&p, 1, 50) > 0) {
        char block[4096];
        ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        cut_off = n == 0 || (n < 0 && errno != EAGAIN);
      }
    }
    EXPECT_TRUE(cut_off) << c.what << ": the connection stayed open";
    ::close(fd);
  }
}

// A page on another site whose name was rebound to 127.0.0.1 sends its
// own name as Host: it reads nothing, not even the public files.
TEST(ServiceHttp, OnlyRequestsForTheServicesOwnAddressAreAnswered) {
  RunningServer running;
  const std::string port = std::to_string(running.port);
  struct Case {
    std::string host_line;
    int status;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},       {"Host: localhost:" + port + "\r\n", 200},
      {"Host: LOCALHOST:" + port + "\r\n", 200},       {"Host: [::1]:" + port + "\r\n", 200},
      {"Host: rebound.example:" + port + "\r\n", 421}, {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1:1" + port + "\r\n", 421},      {"", 421},
  };
  for (const Case& c : cases) {
    int fd = connect_to(running.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /template-libraries/experience.json HTTP/1.1\r\n" + c.host_line +
                                  "Connection: close\r\n\r\n"));
    const std::string reply = read_to_end(fd);
    ::close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
        << c.host_line << reply.substr(0, 200);
    if (c.status == 421) {
      EXPECT_NE(reply.find("không phải service này"), std::string::npos) << reply;
    }
  }
}

// Replies are never compressed: the library's brotli at its highest
// quality spent longer on a large mesh than the page waits for a reply.
TEST(ServiceHttp, RepliesLeaveUncompressed) {
  RunningServer running;
  int fd = connect_to(running.port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(
      send_text(fd, "GET /template-libraries/experience.json HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(running.port) +
                        "\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n\r\n"));
  const std::string reply = read_to_end(fd);
  ::close(fd);
  ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
  EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos) << reply.substr(0, 400);
  EXPECT_NE(reply.find("\"schemaVersion\":1"), std::string::npos);
}

// A body is a body whatever type it claims: a form or plain text of 1 MiB
// reaches the service (and is refused for what it says, not its size).
TEST(ServiceHttp, BodiesOfAnyTypeAreReadUpToTheServicesLimit) {
  RunningServer running;
  auto client = running.client();
  const httplib::Headers auth = {{"Authorization", "Bearer " + testing::kServiceToken}};
  for (const char* type : {"application/x-www-form-urlencoded", "text/plain;charset=UTF-8",
                           "multipart/form-data; boundary=x", "application/json"}) {
    auto reply = client.Post("/v1/jobs", auth, std::string(1024 * 1024, ' '), type);
    ASSERT_TRUE(reply) << type;
    EXPECT_EQ(reply->status, 400) << type << ": " << reply->body;
    EXPECT_EQ(json::parse(reply->body).value()["error"], "Yêu cầu không hợp lệ") << type;
  }
}

// Many connections that come at once wait in the kernel's queue until the
// service takes them, rather than being dropped: 200 are queued before
// the service accepts any, and every one is answered.
TEST(ServiceHttp, ManyConnectionsAtOnceAreQueuedNotDropped) {
  testing::ServiceRig rig;
  service::HttpServer server(rig.service);
  auto bound = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(bound);
  std::vector<int> waiting;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_to(*bound, false);
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
  }
  // Not accepted yet: each handshake completes only if the queue has room.
  std::size_t connected = 0;
  for (int i = 0; i < 300 && connected < waiting.size(); ++i) {
    connected = 0;
    for (int fd : waiting) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      if (::poll(&p, 1, 0) > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
          error == 0) {
        ++connected;
      }
    }
    if (connected < waiting.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(connected, waiting.size());
  // Every request is waiting in its socket before the server accepts the
  // first connection: each connection has only a few seconds for its
  // headers once accepted, and a client answered one at a time on a busy
  // machine would reach the last ones after that.
  const std::string request =
      "GET /template-libraries/experience.json HTTP/1.1\r\nHost: 127.0.0.1:" +
      std::to_string(*bound) + "\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  for (int fd : waiting) {
    ::fcntl(fd, F_SETFL, 0);
    if (send_text(fd, request)) ++sent;
  }
  EXPECT_EQ(sent, waiting.size());
  std::thread serving([&] { (void)server.listen(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::size_t answered = 0;
  for (int fd : waiting) {
    if (read_to_end(fd).rfind("HTTP/1.1 200", 0) == 0) ++answered;
    ::close(fd);
  }
  EXPECT_EQ(answered, waiting.size());
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace brelvo
