// Responses of the app's own scheme from the real embedded front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app_scheme.h"

namespace brelvo::desktop {
namespace {

// The name must match exactly, letter case included. The pointer leads into the response, which
// has to outlive it; null means that the header is absent, not that it is empty.
const std::string* header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

TEST(AppScheme, HtmlCarriesThePolicyWithTheScriptHashes) {
  AppContext context = build_app_context(FrontEndAssets(embedded_front_end())).value();
  // The last two paths name no embedded file and fall back to the entry page. Even a missing
  // script is therefore answered with status 200, as HTML and with the entry page's policy.
  for (const char* path : {"/", "/index.html", "/studio/text", "/assets/unknown.js"}) {
    HttpResponse page = serve_app_request(context, path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.content_type, "text/html") << path;
    const std::string* policy = header(page, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr) << path;
    EXPECT_EQ(*policy, page_policy(context, "/index.html"));
    for (std::string_view hash : context.assets.global_script_hashes()) {
      EXPECT_THAT(*policy, ::testing::HasSubstr(std::string(hash)));
    }
    EXPECT_THAT(std::string(page.text()), ::testing::HasSubstr("<div id=\"root\"></div>"));
  }
  HttpResponse logo = serve_app_request(context, "/brand/brelvo-logo.svg");
  EXPECT_EQ(logo.content_type, "image/svg+xml");
  // The policy goes with pages; an image is sent without it.
  EXPECT_EQ(header(logo, "Content-Security-Policy"), nullptr);
  EXPECT_THAT(std::string(logo.text()), ::testing::StartsWith("<svg"));
}

}  // namespace
}  // namespace brelvo::desktop
