// Reading web addresses the way a browser does (the WHATWG URL rules), as
// far as the shell needs them: the scheme, the credentials, the host and the
// port of an address of a special scheme (http, https, ws, wss, ftp, file).
// Hosts are percent-decoded and lower-cased; a host that needs IDNA
// mapping (any non-ASCII letter) is refused rather than guessed at, which
// errs on the side of admitting fewer addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelvo::desktop {

struct WebUrl {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::optional<std::string> password;  // present when the address gives one
  std::string host;                     // lower case; "[...]" for IPv6
  std::optional<std::uint16_t> port;    // absent when not given or the default
  std::string path_and_after;           // from the first "/", "?" or "#" on
};

// Nothing when the address does not parse or its scheme is not special.
std::optional<WebUrl> parse_web_url(std::string_view address);

}  // namespace brelvo::desktop
