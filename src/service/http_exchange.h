// One HTTP exchange as the publisher service sees it, apart from any
// transport: the method, the decoded path and query, the headers and the
// body in; the status, headers and body out. The HTTP server (http_server.h)
// fills these in; tests build them directly.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelvo::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  HeaderList headers;
  std::string body;

  // The first header of that name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  HeaderList headers;
  std::string body;
};

}  // namespace brelvo::service
