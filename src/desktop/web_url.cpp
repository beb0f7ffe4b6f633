#include "desktop/web_url.h"

#include <algorithm>
#include <charconv>

namespace brelvo::desktop {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = to_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Browsers drop leading and trailing C0 controls and spaces, and every tab
// and line break anywhere in the address.
std::string clean_input(std::string_view address) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && is_c0_or_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_c0_or_space(address.back())) address.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(address.size());
  for (char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return cleaned;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The domain checks of the host parser, for ASCII hosts only.
std::optional<std::string> parse_domain(std::string_view raw) {
  const std::string decoded = percent_decode(raw);
  if (decoded.empty()) return std::nullopt;
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  std::string host;
  host.reserve(decoded.size());
  for (char c : decoded) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return std::nullopt;  // would need IDNA mapping
    if (byte <= 0x20 || byte == 0x7f || kForbidden.find(c) != std::string_view::npos) {
      return std::nullopt;
    }
    host.push_back(to_lower(c));
  }
  return host;
}

std::optional<std::string> parse_host(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 3) return std::nullopt;
    std::string host;
    for (char c : raw) {
      if (!(hex_value(c) >= 0 || c == ':' || c == '.' || c == '[' || c == ']')) return std::nullopt;
      host.push_back(to_lower(c));
    }
    return host;
  }
  return parse_domain(raw);
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view address) {
  const std::string input = clean_input(address);
  std::string_view rest = input;

  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest[0]))
    return std::nullopt;
  WebUrl url;
  for (char c : rest.substr(0, colon)) {
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
    url.scheme.push_back(to_lower(c));
  }
  if (!is_special(url.scheme)) return std::nullopt;
  rest.remove_prefix(colon + 1);

  // Special schemes ignore any run of slashes and backslashes before the
  // authority ("https:host" and "https:\\\\host" both name "host").
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  url.path_and_after =
      authority_end == std::string_view::npos ? "" : std::string(rest.substr(authority_end));

  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t separator = credentials.find(':');
    url.username = std::string(credentials.substr(0, separator));
    if (separator != std::string_view::npos) {
      std::string password(credentials.substr(separator + 1));
      if (!password.empty()) url.password = std::move(password);
    }
  }

  std::string_view host_text = authority;
  std::size_t bracket = authority.rfind(']');
  std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    host_text = authority.substr(0, port_colon);
    std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      if (!std::all_of(port_text.begin(), port_text.end(), is_ascii_digit)) return std::nullopt;
      unsigned long value = 0;
      auto [end, error] =
          std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
      if (error != std::errc() || end != port_text.data() + port_text.size() || value > 65535) {
        return std::nullopt;
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(value)) {
        url.port = static_cast<std::uint16_t>(value);
      }
    }
  }
  if (host_text.empty()) {
    if (url.scheme == "file") return url;
    return std::nullopt;
  }
  std::optional<std::string> host = parse_host(host_text);
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  return url;
}

}  // namespace brelvo::desktop
