// The web-side permissions: the resolved grant and the check of built-in
// commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "desktop/permissions.h"

namespace brelvo::desktop {
namespace {

std::vector<std::string> expand(const char* group, const char* commands) {
  std::vector<std::string> names;
  std::istringstream stream(commands);
  for (std::string command; stream >> command;)
    names.push_back("plugin:" + std::string(group) + "|" + command);
  return names;
}

std::vector<std::string> granted_table() {
  std::vector<std::string> all;
  auto add = [&](const char* group, const char* commands) {
    auto names = expand(group, commands);
    all.insert(all.end(), names.begin(), names.end());
  };
  add("app",
      "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
      "toolkit_version "
      "version");
  add("event", "emit emit_to listen unlisten");
  add("image", "from_bytes from_path new rgba size");
  add("menu",
      "append create_default get insert is_checked is_enabled items new popup prepend remove "
      "remove_at "
      "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
      "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text");
  add("path", "basename dirname extname is_absolute join normalize resolve resolve_directory");
  add("process", "restart");
  add("resources", "close");
  add("tray",
      "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
      "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible");
  add("updater", "check download download_and_install install");
  add("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size");
  add("window",
      "activity_name available_monitors current_monitor cursor_position get_all_windows "
      "inner_position "
      "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
      "is_focused "
      "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
      "is_visible "
      "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier "
      "theme "
      "title");
  return all;
}

class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto resolved = resolve_permissions(built_in_manifests(), main_window_capability());
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    granted = std::move(*resolved);
  }
  BuiltInVerdict check(std::string_view name, std::string_view label = "main",
                       bool embedded = true) {
    return check_built_in(built_in_manifests(), granted, name, BuiltInCaller{label, embedded});
  }
  ResolvedPermissions granted;
};

TEST_F(Permissions, ResolvesTheNinetySevenCommandsInNameOrder) {
  std::vector<std::string> names;
  for (const auto& [name, grants] : granted) {
    names.push_back(name);
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants.front(), (PermissionGrant{"main", std::nullopt, true})) << name;
  }
  EXPECT_EQ(names.size(), 97u);
  EXPECT_EQ(names, granted_table());
}

TEST_F(Permissions, CarriesThirteenManifestsWithAllowAndDenyPerCommand) {
  const auto& manifests = built_in_manifests();
  EXPECT_EQ(manifests.size(), 13u);
  std::vector<std::string> names;
  for (const auto& manifest : manifests) names.push_back(manifest.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("core", "core:app", "core:event", "core:image",
                                                     "core:menu", "core:path", "core:resources",
                                                     "core:tray", "core:webview", "core:window",
                                                     "dialog", "process", "updater"));
  EXPECT_EQ(allow_permission("download_and_install"), "allow-download-and-install");
  EXPECT_EQ(deny_permission("inner_size"), "deny-inner-size");
}

TEST_F(Permissions, MainPageMayQueryButNotChangeItsWindow) {
  for (const char* allowed :
       {"plugin:app|version", "plugin:resources|close", "plugin:process|restart",
        "plugin:updater|download_and_install", "plugin:window|inner_size",
        "plugin:window|internal_toggle_maximize"}) {
    EXPECT_EQ(check(allowed), BuiltInVerdict::Allowed) << allowed;
  }
  for (const char* refused :
       {"plugin:window|set_title", "plugin:window|close", "plugin:window|set_size",
        "plugin:webview|create_webview", "plugin:process|exit", "plugin:app|app_hide",
        "plugin:dialog|open", "plugin:dialog|save"}) {
    EXPECT_EQ(check(refused), BuiltInVerdict::NotAllowed) << refused;
    EXPECT_EQ(built_in_refusal(BuiltInVerdict::NotAllowed, refused),
              "Command " + std::string(refused) + " not allowed by ACL");
  }
}

TEST_F(Permissions, OtherWindowsAndOutsidePagesGetNothing) {
  EXPECT_EQ(check("plugin:app|version", "puter-auth-6f1c1c1e-8d5b-4f5e-9a51-0a3a8f1d2c3b"),
            BuiltInVerdict::NotAllowed);
  EXPECT_EQ(check("plugin:app|version", "Main"), BuiltInVerdict::NotAllowed);
  EXPECT_EQ(check("plugin:app|version", "main", false), BuiltInVerdict::NotAllowed);
}

TEST_F(Permissions, UnknownNamesAreNotFound) {
  for (const char* unknown :
       {"plugin:window|fly", "plugin:shell|open", "plugin:window|", "plugin:|version", "plugin:app",
        "app|version", "plugin:App|version"}) {
    EXPECT_EQ(check(unknown), BuiltInVerdict::NotFound) << unknown;
    EXPECT_EQ(check(unknown, "puter-auth-x"), BuiltInVerdict::NotFound) << unknown;
  }
  EXPECT_EQ(built_in_refusal(BuiltInVerdict::NotFound, "plugin:window|fly"),
            "Command plugin:window|fly not found");
}

TEST_F(Permissions, AnUndefinedPermissionIsABuildDefect) {
  Capability capability = main_window_capability();
  capability.permissions.push_back("core:window:allow-fly");
  EXPECT_FALSE(resolve_permissions(built_in_manifests(), capability).has_value());
  capability.permissions.back() = "nothing";
  EXPECT_FALSE(resolve_permissions(built_in_manifests(), capability).has_value());
}

TEST(WindowPattern, ExactAndStar) {
  EXPECT_TRUE(matches_window_pattern("main", "main"));
  EXPECT_FALSE(matches_window_pattern("main", "main2"));
  EXPECT_TRUE(matches_window_pattern("puter-auth-*", "puter-auth-1"));
  EXPECT_TRUE(matches_window_pattern("*", ""));
  EXPECT_TRUE(matches_window_pattern("a*c", "abbc"));
  EXPECT_FALSE(matches_window_pattern("a*c", "abcd"));
}

}  // namespace
}  // namespace brelvo::desktop
