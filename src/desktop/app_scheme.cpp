#include "desktop/app_scheme.h"

namespace brelvo::desktop {

HttpResponse serve_app_request(const AppContext& context, std::string_view path,
                               const AssetLog& log, bool development) {
  HttpResponse response;
  auto served = context.assets.serve(path, log);
  if (!served) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body.assign(served.error().begin(), served.error().end());
    return response;
  }
  auto bytes = context.assets.decode(*served->entry);
  if (!bytes) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body.assign(bytes.error().begin(), bytes.error().end());
    return response;
  }
  response.content_type = std::string(served->content_type);
  response.body = std::move(bytes).value();
  if (served->is_html) {
    response.headers.emplace_back("Content-Security-Policy",
                                  page_policy(context, served->entry->path, development));
    // A second policy, enforced beside the page's own: no page of another
    // origin may show the app inside a frame of its own.
    response.headers.emplace_back("Content-Security-Policy", std::string(kFrameAncestorsPolicy));
  }
  return response;
}

}  // namespace brelvo::desktop
