// The compiled-in application configuration: identity, the one window
// entry, the two content security policies, the front end's locations,
// bundle icons, the updater's settings, the package information and the
// web-side permissions. `build_app_context` gathers it with the embedded
// front end into `AppContext`, which the shell reads and never changes;
// `build_app_context_on_thread` runs that on a thread with an 8 MiB stack,
// as start-up does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "desktop/front_end_assets.h"
#include "desktop/permissions.h"

namespace brelvo::desktop {

// The shell's own scheme: embedded pages are served as
// "brelvo://localhost/<path>"; command calls go to "ipc://localhost/<name>".
inline constexpr std::string_view kAppScheme = "brelvo";
inline constexpr std::string_view kAppOrigin = "brelvo://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";

// The content security policy as configured, before the shell adds its
// script hashes. The production policy lists the app's own origin in
// connect-src, so that the page can fetch its own embedded files (the
// emoji pictures, the built-in font).
inline constexpr std::string_view kProductionPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; img-src 'self' data: blob:; connect-src brelvo://localhost "
    "http://127.0.0.1:4318 https: ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'; "
    "frame-src http://127.0.0.1:4318 https:";
inline constexpr std::string_view kDevelopmentPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; img-src 'self' data: blob:; connect-src 'self' http://127.0.0.1:1420 "
    "ws://127.0.0.1:1420 http://127.0.0.1:4318 https: ipc: http://ipc.localhost; object-src "
    "'none'; base-uri 'self'; frame-src http://127.0.0.1:4318 https:";
// The text inserted into the production policy's connect-src.
inline constexpr std::string_view kOwnOriginSource = "brelvo://localhost ";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", without it
  std::string build;        // after "+", without it
  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros.
Expected<SemanticVersion> parse_semantic_version(std::string_view text);
std::string to_string(const SemanticVersion& version);

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool no_redirection_bitmap = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;
  bool limit_navigations_to_app_bound_domains = false;
  bool use_https_scheme = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  // Left to the shell's defaults when absent.
  std::optional<std::string> user_agent;
  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::optional<std::string> data_directory;
  std::optional<bool> devtools;
};

struct DevelopmentAddress {
  std::string text;  // "http://127.0.0.1:1420/"
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool require_signed_version = true;
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string security_policy;
  std::string development_security_policy;
  DevelopmentAddress development_address;
  std::string front_end_dir;
  std::vector<std::string> bundle_icons;
  json::Json plugins;  // {"updater": {...}}
  UpdaterConfig updater;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  FrontEndAssets assets;
  std::vector<PermissionManifest> manifests;
  Capability capability;
  ResolvedPermissions permissions;
};

// The release feed and the update signature key of this build; a build
// may set others (the CMake settings BRELVO_UPDATE_FEED and
// BRELVO_UPDATE_PUBKEY).
#ifndef BRELVO_UPDATE_FEED
#define BRELVO_UPDATE_FEED "https://releases.kestrum.studio/mrv-3d-releases/latest.json"
#endif
inline constexpr std::string_view kReleaseFeed = BRELVO_UPDATE_FEED;
extern const std::string_view kUpdatePublicKey;

AppConfig app_config();
PackageInfo package_info();

// Fails only on a build defect (a built-in value that does not parse).
Expected<AppContext> build_app_context(const FrontEndAssets& assets);

// The policy of an HTML page served by the shell: the configured policy
// (the development one when `development`) with the script hashes added.
std::string page_policy(const AppContext& context, std::string_view page, bool development = false);

enum class ContextThreadFailure { CannotStart, Failed };

struct ContextThreadError {
  ContextThreadFailure kind;
  std::string detail;
};

// Runs `build_app_context` on a new thread with an 8 MiB stack and waits for
// it. A thrown exception or a failed build ends as `Failed`.
Expected<AppContext, ContextThreadError> build_app_context_on_thread(const FrontEndAssets& assets);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace brelvo::desktop
