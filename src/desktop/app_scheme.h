// Answers the web view's requests for the app's own scheme from the
// embedded front end: the lookup with its fall-backs, the decoded bytes,
// the content type, and for HTML pages the "Content-Security-Policy"
// header with the script hashes, and a second policy that lets only the
// app's own pages frame an app page.
#pragma once

#include <string_view>

#include "desktop/app_config.h"
#include "desktop/front_end_assets.h"
#include "desktop/ipc_bridge.h"

namespace brelvo::desktop {

inline constexpr std::string_view kFrameAncestorsPolicy = "frame-ancestors 'self'";

// `path` is the request's path as in the address (percent-encoded).
HttpResponse serve_app_request(const AppContext& context, std::string_view path,
                               const AssetLog& log = {}, bool development = false);

}  // namespace brelvo::desktop
