// The compiled-in configuration, and the context build on its own thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "desktop/app_config.h"

namespace brelvo::desktop {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kConfiguredProductionPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; img-src 'self' data: blob:; connect-src http://127.0.0.1:4318 https: ipc: "
    "http://ipc.localhost; object-src 'none'; base-uri 'self'; frame-src http://127.0.0.1:4318 "
    "https:";

AssetTable empty_table;

TEST(AppConfig, PoliciesAreTheConfiguredTextsWithTheOwnOriginAdded) {
  EXPECT_EQ(kConfiguredProductionPolicy.size(), 279u);
  EXPECT_EQ(kDevelopmentPolicy.size(), 328u);
  std::string production(kProductionPolicy);
  std::size_t own = production.find(kOwnOriginSource);
  ASSERT_NE(own, std::string::npos);
  EXPECT_EQ(production.substr(0, own),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; img-src "
            "'self' data: blob:; connect-src ");
  production.erase(own, kOwnOriginSource.size());
  EXPECT_EQ(production, kConfiguredProductionPolicy);
  EXPECT_THAT(
      std::string(kDevelopmentPolicy),
      HasSubstr(
          "connect-src 'self' http://127.0.0.1:1420 ws://127.0.0.1:1420 http://127.0.0.1:4318 "
          "https: ipc: http://ipc.localhost;"));
}

TEST(AppConfig, OneMainWindowEntryAsConfigured) {
  AppConfig config = app_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& window = config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_FALSE(window.create);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Brelvo");
  EXPECT_EQ(window.width, 1366.0);
  EXPECT_EQ(window.height, 850.0);
  EXPECT_EQ(window.min_width, 800.0);
  EXPECT_EQ(window.min_height, 600.0);
  EXPECT_FALSE(window.x || window.y || window.max_width || window.max_height);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent);
  EXPECT_TRUE(window.focus && window.visible && window.decorations && window.shadow);
  EXPECT_TRUE(window.drag_drop_enabled);
  EXPECT_FALSE(window.zoom_hotkeys_enabled || window.javascript_disabled ||
               window.use_https_scheme);
  EXPECT_FALSE(window.incognito || window.always_on_top || window.skip_taskbar);
  EXPECT_TRUE(window.allow_link_preview && window.general_autofill_enabled);
  EXPECT_FALSE(window.user_agent || window.theme || window.background_color || window.devtools);
}

TEST(AppConfig, IdentityUpdaterAndPackage) {
  AppConfig config = app_config();
  EXPECT_EQ(config.product_name, "Brelvo");
  EXPECT_EQ(config.version, "0.1.4");
  EXPECT_EQ(config.identifier, "vn.kestrum.studio");
  EXPECT_EQ(config.front_end_dir, "../dist");
  EXPECT_EQ(config.bundle_icons,
            (std::vector<std::string>{"icons/icon.png", "icons/icon.ico", "icons/icon.icns"}));

  const json::Json& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  std::string endpoint = updater.at("endpoints")[0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/mrv-3d-releases/latest.json"));
  EXPECT_EQ(updater.at("requireSignedVersion"), true);
  EXPECT_EQ(updater.at("windows").at("installMode"), "passive");
  EXPECT_EQ(updater.size(), 4u);
  std::string pubkey = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(pubkey.size(), 152u);
  auto key_file = base64::decode(pubkey);
  ASSERT_TRUE(key_file.has_value());
  std::string text(key_file->begin(), key_file->end());
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

  PackageInfo package = package_info();
  EXPECT_EQ(package.name, "Brelvo");
  EXPECT_EQ(package.authors, "morvane");
  EXPECT_EQ(package.description, "Brelvo — thiết kế và sản xuất 3D");
  EXPECT_EQ(package.package_name, "kestrum-studio");
}

TEST(AppConfig, ContextCarriesParsedValuesAndPermissions) {
  auto context = build_app_context(FrontEndAssets(empty_table));
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->package.version, (SemanticVersion{0, 1, 4, "", ""}));
  EXPECT_EQ(context->config.development_address.host, "127.0.0.1");
  EXPECT_EQ(context->config.development_address.port, 1420);
  EXPECT_EQ(context->config.development_address.path, "/");
  EXPECT_EQ(context->permissions.size(), 97u);
  EXPECT_EQ(context->manifests.size(), 13u);
  EXPECT_EQ(page_policy(*context, "/index.html"), kProductionPolicy);  // no scripts, no hashes
  EXPECT_EQ(page_policy(*context, "/index.html", true), kDevelopmentPolicy);
}

TEST(AppConfig, ContextThreadHasAnEightMebibyteStack) {
  auto context = build_app_context_on_thread(FrontEndAssets(empty_table));
  ASSERT_TRUE(context.has_value()) << context.error().detail;
  EXPECT_EQ(context->config.windows.front().label, "main");
  EXPECT_EQ(kContextThreadStack, 8'388'608u);
}

TEST(SemanticVersion, ParsesAndRefuses) {
  auto full = parse_semantic_version("1.20.3-rc.1+build.7");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (SemanticVersion{1, 20, 3, "rc.1", "build.7"}));
  EXPECT_EQ(to_string(*full), "1.20.3-rc.1+build.7");
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3", "-1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace brelvo::desktop
