// Fuzz entry for the checks of a service connection that every build
// command runs on its `connection` argument: the URL reader, the address
// rules and the per-project cache key. The input is the address, then a
// zero byte and the token (the whole input is the address without one).
// What must hold: an accepted connection has a cache key of 64 lower-case
// hexadecimal digits, and an address the URL reader refuses is never
// accepted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/http_server.h"
#include "service_address/service_address.h"
#include "service_address/service_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelvo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  Connection connection;
  connection.url = std::string(input.substr(0, split));
  connection.token =
      split == std::string_view::npos ? std::string(40, 't') : std::string(input.substr(split + 1));
  auto parsed = service_url::parse_absolute_url(connection.url);
  auto checked = check_service_connection(connection);
  if (checked && !parsed) std::abort();
  if (!checked && checked.error().empty()) std::abort();
  auto key = project_cache_key(connection, "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f");
  if (key.has_value() != checked.has_value()) std::abort();
  if (key) {
    if (key->size() != 64) std::abort();
    for (char c : *key) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    }
  }
  (void)service::is_loopback_host(connection.url);
  return 0;
}
