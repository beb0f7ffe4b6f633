#include "desktop/sign_in.h"

#include "common/uuid.h"
#include "desktop/web_url.h"

namespace brelvo::desktop {

bool is_sign_in_url(std::string_view address, std::string_view sign_in_host) {
  if (address == "about:blank") return true;
  std::optional<WebUrl> url = parse_web_url(address);
  if (!url || url->scheme != "https" || !url->username.empty() || url->password) return false;
  const std::string& host = url->host;
  if (host.empty() || sign_in_host.empty()) return false;
  if (host == sign_in_host) return true;
  return host.size() > sign_in_host.size() && host.ends_with(sign_in_host) &&
         host[host.size() - sign_in_host.size() - 1] == '.';
}

NewWindowAction new_window_action(std::string_view address) {
  if (is_sign_in_url(address)) return NewWindowAction::SignInPopup;
  std::optional<WebUrl> url = parse_web_url(address);
  if (url && url->scheme == "https" && url->username.empty() && !url->password &&
      !url->host.empty()) {
    return NewWindowAction::SystemBrowser;
  }
  return NewWindowAction::Refuse;
}

Expected<std::string> new_sign_in_label() {
  BRELVO_TRY(std::string id, uuid::random_v4_text());
  return std::string(kSignInLabelPrefix) + id;
}

}  // namespace brelvo::desktop
